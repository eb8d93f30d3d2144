// The family of long and interleaved problems: chains of steps, Hanoi with pegs as objects,
// rows reversed by adjacent swaps, logistics with trucks and packages, a library of loans and
// holds, a grounded elevator (one procedure per action, one Int field per state variable),
// and goals that no plan reaches: missionaries and cannibals, a bishop kept to its colour.
//
// Each kind of problem is a model: its state as a few small integers, the calls possible in
// a state (each with the text vorlax prints for it), the goal, and the domain and
// serialization written from the same description. A breadth-first search over the model's
// states, run when the family is built, gives the length of the shortest plan, and a plan
// that vorlax prints can be replayed in the model (replayLongPlan).
//
// Every object that could stand in for one the problem means is pinned: named by a goal
// variable, not null, distinct from the others, its fields fixed at the start, and each
// procedure keeps null out of its object parameters. Where a structure has fewer objects in
// the problem than the four vorlax provides, the others are named too and kept out of the
// calls by a Bool field. Objects left unnamed (a second tower, another building) could only
// add calls that the goal does not need.
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "family.hpp"

namespace vxbench {
namespace {

// ------------------------------------------------------------------ text of domains

std::string num(long n) { return std::to_string(n); }

// "label: expr" lines of one section, indented as the README writes them.
std::string section(const char* word, const std::vector<std::string>& clauses) {
  if (clauses.empty()) return "";
  std::string s = std::string("  ") + word + "\n";
  for (const auto& c : clauses) s += "    " + c + "\n";
  return s;
}

// One procedure: its header ("move (g : Game, to : Peg)"), require and ensure clauses.
std::string proc(const std::string& head, const std::vector<std::string>& req, const std::vector<std::string>& ens) {
  return "\n" + head + "\n" + section("require", req) + section("ensure", ens);
}

// type Name { field : Type ... } from "field : Type" lines.
std::string structure(const std::string& name, const std::vector<std::string>& fields) {
  std::string s = "type " + name + " {\n";
  for (const auto& f : fields) s += "  " + f + "\n";
  return s + "}\n";
}

// A serialization file: the goal variables first, then what holds at the start.
struct Serial {
  std::string vars, conds;
  // Objects of one structure, each not null and all pairwise distinct.
  Serial& objects(const std::vector<std::string>& names, const std::string& type) {
    for (const auto& n : names) vars += n + " : " + type + "\n";
    for (size_t i = 0; i < names.size(); ++i) conds += names[i] + " /= null\n";
    for (size_t i = 0; i < names.size(); ++i)
      for (size_t j = i + 1; j < names.size(); ++j) conds += names[i] + " /= " + names[j] + "\n";
    return *this;
  }
  Serial& holds(const std::string& cond) {
    conds += cond + "\n";
    return *this;
  }
  std::string text(long bound, const std::string& goal) const {
    return vars + conds + "@ " + std::to_string(bound) + "\n-> " + goal + "\n";
  }
};

// "a and b and c" of the parts, "True" for none.
std::string conj(const std::vector<std::string>& parts) {
  if (parts.empty()) return "True";
  std::string s = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) s += " and " + parts[i];
  return s;
}

// ------------------------------------------------------------------ models and their search

// A state: a few small integers, each below its radix. Every model M gives the search
// M::radix (one per state variable), M::start, M::goal(v), M::moves(v, emit), which calls
// emit(action, next) for each call possible in v, and M::call(action), the call's text as
// vorlax prints it; and the files, M::domain() and M::serial(bound).
constexpr size_t kMaxVars = 24;
using Vars = std::array<int, kMaxVars>;

// A state as one number, each variable a digit of its radix.
template <class M>
uint64_t encode(const M& m, const Vars& v) {
  uint64_t code = 0;
  for (size_t i = m.radix.size(); i-- > 0;) code = code * uint64_t(m.radix[i]) + uint64_t(v[i]);
  return code;
}

template <class M>
Vars decode(const M& m, uint64_t code) {
  Vars v{};
  for (size_t i = 0; i < m.radix.size(); ++i) {
    v[i] = int(code % uint64_t(m.radix[i]));
    code /= uint64_t(m.radix[i]);
  }
  return v;
}

// The states seen so far: a bit per state where the states are few, else a hash set.
class Seen {
 public:
  explicit Seen(const std::vector<int>& radix) {
    double size = 1;
    for (int r : radix) size *= r;
    if (size <= double(1u << 29)) dense_.assign(size_t(size), false);
  }
  bool insert(uint64_t code) {
    if (dense_.empty()) return sparse_.insert(code).second;
    if (dense_[code]) return false;
    dense_[code] = true;
    return true;
  }

 private:
  std::vector<bool> dense_;
  std::unordered_set<uint64_t> sparse_;
};

// The length of the shortest plan of m, at least one call (vorlax's search starts with one)
// and at most `bound`; 0 when no plan of at most `bound` calls exists. `unreachable` is set
// when the search ran out of states without meeting the goal.
template <class M>
long shortestPlan(const M& m, long bound, bool* unreachable = nullptr) {
  Seen seen(m.radix);
  std::vector<uint64_t> layer{encode(m, m.start)}, next;
  seen.insert(layer[0]);
  for (long depth = 1; depth <= bound && !layer.empty(); ++depth) {
    bool met = false;
    for (size_t i = 0; i < layer.size() && !met; ++i)
      m.moves(decode(m, layer[i]), [&](int, const Vars& w) {
        met = met || m.goal(w);
        const uint64_t c = encode(m, w);
        if (seen.insert(c)) next.push_back(c);
      });
    if (met) return depth;
    layer.swap(next);
    next.clear();
  }
  if (unreachable) *unreachable = layer.empty();
  return 0;
}

// Whether `calls`, as vorlax prints them, is a plan of m: each call possible where it is
// made, and the goal holding after the last.
template <class M>
bool replayPlan(const M& m, const std::vector<std::string>& calls) {
  Vars v = m.start;
  for (const auto& c : calls) {
    bool found = false;
    m.moves(v, [&](int action, const Vars& w) {
      if (!found && m.call(action) == c) {
        found = true;
        v = w;
      }
    });
    if (!found) return false;
  }
  return !calls.empty() && m.goal(v);
}

// ------------------------------------------------------------------ chains

// step_1 .. step_k, the i-th taking the part from stage i-1 to stage i.
struct Chain {
  long k;
  std::vector<int> radix;
  Vars start{};
  explicit Chain(long steps) : k(steps), radix{int(steps) + 1} {}
  bool goal(const Vars& v) const { return v[0] == k; }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    if (v[0] == k) return;
    Vars w = v;
    ++w[0];
    emit(v[0], w);
  }
  std::string call(int action) const { return "step_" + num(action + 1) + " (part)"; }
  std::string domain() const {
    std::string d = structure("Part", {"stage : Int"});
    for (long i = 1; i <= k; ++i)
      d += proc("step_" + num(i) + " (p : Part)", {"ready: p.stage = " + num(i - 1)}, {"done: p.stage = " + num(i)});
    return d;
  }
  std::string serial(long bound) const {
    return Serial().objects({"part"}, "Part").holds("part.stage = 0").text(bound, "part.stage = " + num(k));
  }
};

// ------------------------------------------------------------------ Hanoi

// n discs on three pegs, d1 the smallest; the pegs are objects and every comparison is = or
// /=. The fourth object of Peg is named too and kept out of the moves by its field `usable`.
struct Hanoi {
  int n;
  std::vector<int> radix;
  Vars start{};
  static constexpr const char* kPegs[4] = {"left", "middle", "right", "spare"};
  explicit Hanoi(int discs) : n(discs), radix(size_t(discs), 3) {}
  bool goal(const Vars& v) const {
    for (int i = 0; i < n; ++i)
      if (v[size_t(i)] != 2) return false;
    return true;
  }
  // Action 3 * (disc - 1) + peg: disc onto peg.
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    for (int d = 0; d < n; ++d)
      for (int p = 0; p < 3; ++p) {
        bool free = p != v[size_t(d)];
        for (int s = 0; s < d && free; ++s) free = v[size_t(s)] != v[size_t(d)] && v[size_t(s)] != p;
        if (!free) continue;
        Vars w = v;
        w[size_t(d)] = p;
        emit(3 * d + p, w);
      }
  }
  std::string call(int action) const { return "move_" + num(action / 3 + 1) + " (tower," + kPegs[action % 3] + ")"; }
  std::string domain() const {
    std::vector<std::string> fields;
    for (int d = 1; d <= n; ++d) fields.push_back("d" + num(d) + " : Peg");
    std::string s = structure("Peg", {"usable : Bool"}) + "\n" + structure("Tower", fields);
    for (int d = 1; d <= n; ++d) {
      std::vector<std::string> req{"real: to /= null and to.usable", "away: to /= t.d" + num(d)};
      for (int smaller = 1; smaller < d; ++smaller)
        req.push_back("clear" + num(smaller) + ": t.d" + num(smaller) + " /= t.d" + num(d) + " and t.d" + num(smaller) +
                      " /= to");
      s += proc("move_" + num(d) + " (t : Tower, to : Peg)", req, {"moved: t.d" + num(d) + " = to"});
    }
    return s;
  }
  std::string serial(long bound) const {
    Serial s;
    s.objects({kPegs[0], kPegs[1], kPegs[2], kPegs[3]}, "Peg").objects({"tower"}, "Tower");
    s.holds("left.usable and middle.usable and right.usable and not spare.usable");
    std::vector<std::string> goal;
    for (int d = 1; d <= n; ++d) {
      s.holds("tower.d" + num(d) + " = left");
      goal.push_back("tower.d" + num(d) + " = right");
    }
    return s.text(bound, conj(goal));
  }
};

// ------------------------------------------------------------------ a row reversed

// p1 .. pn hold 1 .. n; swap_i exchanges p_i and p_i+1; the goal is the row reversed, which
// takes n(n-1)/2 swaps, one per pair out of order.
struct Row {
  int n;
  std::vector<int> radix;
  Vars start{};
  explicit Row(int length) : n(length), radix(size_t(length), length + 1) {
    for (int i = 0; i < n; ++i) start[size_t(i)] = i + 1;
  }
  bool goal(const Vars& v) const {
    for (int i = 0; i < n; ++i)
      if (v[size_t(i)] != n - i) return false;
    return true;
  }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    for (int i = 0; i + 1 < n; ++i) {
      Vars w = v;
      std::swap(w[size_t(i)], w[size_t(i) + 1]);
      emit(i, w);
    }
  }
  std::string call(int action) const { return "swap_" + num(action + 1) + " (row)"; }
  std::string domain() const {
    std::vector<std::string> fields;
    for (int i = 1; i <= n; ++i) fields.push_back("p" + num(i) + " : Int");
    std::string s = structure("Row", fields);
    for (int i = 1; i < n; ++i) {
      const std::string a = "r.p" + num(i), b = "r.p" + num(i + 1);
      s += proc("swap_" + num(i) + " (r : Row)", {},
                {"left: " + a + " = old(" + b + ")", "right: " + b + " = old(" + a + ")"});
    }
    return s;
  }
  std::string serial(long bound) const {
    Serial s;
    s.objects({"row"}, "Row");
    std::vector<std::string> goal;
    for (int i = 1; i <= n; ++i) {
      s.holds("row.p" + num(i) + " = " + num(i));
      goal.push_back("row.p" + num(i) + " = " + num(n + 1 - i));
    }
    return s.text(bound, conj(goal));
  }
};

// ------------------------------------------------------------------ logistics

// Four places, trucks that drive between any two, packages loaded and unloaded where a truck
// stands. A package is at a place (`spot`) or in a truck (`carrier`), never both. The trucks
// of the four that the problem does not use are named and out of service.
struct Logistics {
  static constexpr const char* kPlaces[4] = {"depot", "market", "port", "farm"};
  static constexpr const char* kTrucks[4] = {"t1", "t2", "t3", "t4"};
  static constexpr const char* kPackages[4] = {"crate", "drum", "sack", "box"};
  int trucks, packages;
  std::vector<int> radix;  // each truck's place, then each package's: a place, or 4 + its truck
  Vars start{};
  std::array<int, 4> target{};
  Logistics(int t, int p) : trucks(t), packages(p), radix(size_t(t), 4) {
    radix.resize(size_t(t + p), 4 + t);
    static constexpr int kTruckAt[3] = {0, 2, 3}, kFrom[4] = {0, 1, 3, 2}, kTo[4] = {3, 2, 1, 0};
    for (int i = 0; i < t; ++i) start[size_t(i)] = kTruckAt[i];
    for (int k = 0; k < p; ++k) {
      start[size_t(t + k)] = kFrom[k];
      target[size_t(k)] = kTo[k];
    }
  }
  bool goal(const Vars& v) const {
    for (int k = 0; k < packages; ++k)
      if (v[size_t(trucks + k)] != target[size_t(k)]) return false;
    return true;
  }
  // An action: its kind and two indices (truck and place, or package and truck).
  enum Kind { kDrive, kLoad, kUnload };
  static int action(Kind kind, int a, int b) { return int(kind) * 64 + a * 8 + b; }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    for (int t = 0; t < trucks; ++t) {
      for (int q = 0; q < 4; ++q)
        if (q != v[size_t(t)]) {
          Vars w = v;
          w[size_t(t)] = q;
          emit(action(kDrive, t, q), w);
        }
      for (int k = 0; k < packages; ++k) {
        Vars w = v;
        int& at = w[size_t(trucks + k)];
        if (at == v[size_t(t)]) {
          at = 4 + t;
          emit(action(kLoad, k, t), w);
        } else if (at == 4 + t) {
          at = v[size_t(t)];
          emit(action(kUnload, k, t), w);
        }
      }
    }
  }
  std::string call(int a) const {
    const int kind = a / 64, x = a / 8 % 8, y = a % 8;
    if (kind == kDrive) return "drive (" + std::string(kTrucks[x]) + "," + kPlaces[y] + ")";
    return std::string(kind == kLoad ? "load (" : "unload (") + kPackages[x] + "," + kTrucks[y] + ")";
  }
  std::string domain() const {
    return structure("Place", {}) + "\n" + structure("Truck", {"pos : Place", "working : Bool"}) + "\n" +
           structure("Package", {"spot : Place", "carrier : Truck"}) +
           proc("drive (t : Truck, to : Place)",
                {"real: t /= null and to /= null", "working: t.working", "away: to /= t.pos"}, {"there: t.pos = to"}) +
           proc("load (p : Package, t : Truck)",
                {"real: p /= null and t /= null", "working: t.working", "beside: p.spot = t.pos"},
                {"aboard: p.carrier = t", "lifted: p.spot = null"}) +
           proc("unload (p : Package, t : Truck)", {"real: p /= null and t /= null", "aboard: p.carrier = t"},
                {"down: p.spot = t.pos", "empty: p.carrier = null", "stays: t.pos = old(t.pos)"});
  }
  std::string serial(long bound) const {
    std::vector<std::string> names, goal;
    for (int k = 0; k < packages; ++k) names.push_back(kPackages[k]);
    Serial s;
    s.objects({kPlaces[0], kPlaces[1], kPlaces[2], kPlaces[3]}, "Place")
        .objects({kTrucks[0], kTrucks[1], kTrucks[2], kTrucks[3]}, "Truck")
        .objects(names, "Package");
    for (int t = 0; t < 4; ++t)
      s.holds(std::string(t < trucks ? "" : "not ") + kTrucks[t] + ".working")
          .holds(std::string(kTrucks[t]) + ".pos = " + kPlaces[t < trucks ? start[size_t(t)] : 0]);
    for (int k = 0; k < packages; ++k) {
      s.holds(names[size_t(k)] + ".spot = " + kPlaces[start[size_t(trucks + k)]])
          .holds(names[size_t(k)] + ".carrier = null");
      goal.push_back(names[size_t(k)] + ".spot = " + kPlaces[target[size_t(k)]]);
    }
    return s.text(bound, conj(goal));
  }
};

// ------------------------------------------------------------------ a library

// Four books and four members. A book is on the shelf, on loan to a member, or on the cart
// of returned books; a member may hold it while it is off the shelf, and then only that
// member may borrow it from the shelf. Members join, and pay their fines before borrowing.
// The goal is some of four wishes, bits of `wishes`: cat has the novel (8 calls alone: the
// novel goes back, to bob who holds it, back again, and cat joins and pays); dan has the atlas
// (4); bob has the poems with ann holding them (2); the diary is back on the shelf (1).
struct Library {
  static constexpr const char* kBooks[4] = {"novel", "atlas", "poems", "diary"};
  static constexpr const char* kMembers[4] = {"ann", "bob", "cat", "dan"};
  // Per book b, at 2b: where it is (kShelf, kCart, or kLent + m: on loan to member m) and who
  // holds it (0 nobody, else 1 + member); per member m, at 8 + 2m: active, fined.
  enum Where { kNowhere, kShelf, kCart, kLent };
  static size_t where(int b) { return size_t(2 * b); }
  static size_t hold(int b) { return size_t(2 * b + 1); }
  static size_t active(int m) { return size_t(8 + 2 * m); }
  static size_t fined(int m) { return size_t(9 + 2 * m); }
  unsigned wishes;
  std::vector<int> radix;
  Vars start{};
  explicit Library(unsigned w) : wishes(w) {
    for (int b = 0; b < 4; ++b) radix.insert(radix.end(), {kLent + 4, 5});
    radix.insert(radix.end(), 8, 2);
    start[where(0)] = kLent + 0;  // the novel: ann has it, bob holds it
    start[hold(0)] = 2;
    start[where(1)] = kLent + 1;  // the atlas: bob has it
    start[where(2)] = kShelf;
    start[where(3)] = kCart;
    start[active(0)] = start[active(1)] = 1;  // ann and bob have joined; cat owes a fine
    start[fined(2)] = 1;
  }
  bool goal(const Vars& v) const {
    const bool met[4] = {v[where(0)] == kLent + 2, v[where(1)] == kLent + 3,
                         v[where(2)] == kLent + 1 && v[hold(2)] == 1, v[where(3)] == kShelf};
    for (int i = 0; i < 4; ++i)
      if ((wishes >> i & 1) && !met[i]) return false;
    return true;
  }
  enum Kind { kJoin, kPay, kLend, kGiveBack, kShelve, kReserve };
  static int action(Kind kind, int b, int m) { return int(kind) * 64 + b * 8 + m; }
  template <class F>
  void memberMoves(const Vars& v, F&& emit) const {
    for (int m = 0; m < 4; ++m) {
      for (const auto& [kind, field, from] : {std::tuple{kJoin, active(m), 0}, {kPay, fined(m), 1}})
        if (v[field] == from) {
          Vars w = v;
          w[field] = 1 - from;
          emit(action(kind, 0, m), w);
        }
    }
  }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    memberMoves(v, emit);
    for (int b = 0; b < 4; ++b) {
      const int at = v[where(b)], holder = v[hold(b)];
      Vars w = v;
      if (at >= kLent || at == kCart) {
        w[where(b)] = at == kCart ? kShelf : kCart;
        emit(action(at == kCart ? kShelve : kGiveBack, b, 0), w);
      }
      for (int m = 0; m < 4; ++m) {
        if (!v[active(m)]) continue;
        w = v;
        if (at == kShelf && !v[fined(m)] && (holder == 0 || holder == m + 1)) {
          w[where(b)] = kLent + m;
          w[hold(b)] = 0;
          emit(action(kLend, b, m), w);
        } else if (at != kShelf && holder == 0 && at != kLent + m) {
          w[hold(b)] = m + 1;
          emit(action(kReserve, b, m), w);
        }
      }
    }
  }
  std::string call(int a) const {
    static constexpr const char* kNames[] = {"join", "pay", "lend", "give_back", "shelve", "reserve"};
    const int kind = a / 64, b = a / 8 % 8, m = a % 8;
    const std::string args = kind <= kPay                        ? kMembers[m]
                             : kind == kLend || kind == kReserve ? std::string(kBooks[b]) + "," + kMembers[m]
                                                                 : kBooks[b];
    return std::string(kNames[kind]) + " (" + args + ")";
  }
  std::string domain() const {
    return structure("Member", {"active : Bool", "fined : Bool"}) + "\n" +
           structure("Book", {"shelved : Bool", "cart : Bool", "loan : Member", "hold : Member"}) +
           proc("join (m : Member)", {"real: m /= null", "new: not m.active"}, {"joined: m.active"}) +
           proc("pay (m : Member)", {"real: m /= null", "owes: m.fined"}, {"paid: not m.fined"}) +
           proc("lend (b : Book, m : Member)",
                {"real: b /= null and m /= null", "member: m.active and not m.fined", "there: b.shelved",
                 "held: b.hold = null or b.hold = m"},
                {"lent: b.loan = m", "taken: not b.shelved", "done: b.hold = null"}) +
           proc("give_back (b : Book)", {"real: b /= null", "lent: b.loan /= null"},
                {"back: b.loan = null", "returned: b.cart"}) +
           proc("shelve (b : Book)", {"real: b /= null", "returned: b.cart"},
                {"away: not b.cart", "there: b.shelved"}) +
           proc("reserve (b : Book, m : Member)",
                {"real: b /= null and m /= null", "member: m.active", "out: not b.shelved", "free: b.hold = null",
                 "other: b.loan /= m"},
                {"held: b.hold = m"});
  }
  std::string refer(int who) const { return who ? kMembers[who - 1] : "null"; }
  std::string serial(long bound) const {
    Serial s;
    s.objects({kMembers[0], kMembers[1], kMembers[2], kMembers[3]}, "Member")
        .objects({kBooks[0], kBooks[1], kBooks[2], kBooks[3]}, "Book");
    auto flag = [](bool on, const std::string& what) { return std::string(on ? "" : "not ") + what; };
    for (int m = 0; m < 4; ++m)
      s.holds(flag(start[active(m)], std::string(kMembers[m]) + ".active"))
          .holds(flag(start[fined(m)], std::string(kMembers[m]) + ".fined"));
    for (int b = 0; b < 4; ++b) {
      const std::string n = kBooks[b];
      const int at = start[where(b)];
      s.holds(flag(at == kShelf, n + ".shelved"))
          .holds(flag(at == kCart, n + ".cart"))
          .holds(n + ".loan = " + (at >= kLent ? kMembers[at - kLent] : "null"))
          .holds(n + ".hold = " + refer(start[hold(b)]));
    }
    const std::vector<std::string> all{"novel.loan = cat", "atlas.loan = dan", "poems.loan = bob and poems.hold = ann",
                                       "diary.shelved"};
    std::vector<std::string> goal;
    for (unsigned i = 0; i < 4; ++i)
      if (wishes >> i & 1) goal.push_back(all[i]);
    return s.text(bound, conj(goal));
  }
};

// ------------------------------------------------------------------ a grounded elevator

// One structure, an Int field per state variable (the lift's floor, 1 .. F; each
// passenger's floor, or 0 in the lift), every comparison =, and one procedure per grounded
// action: go_a_b from floor a to b, board_k_f and leave_k_f of passenger k at floor f.
struct Elevator {
  int riders, floors;
  std::vector<int> radix;  // the lift, then each passenger
  Vars start{};
  std::array<int, 8> target{};
  Elevator(int p, int f) : riders(p), floors(f), radix(size_t(p) + 1, f + 1) {
    start[0] = 1;
    for (int k = 0; k < p; ++k) {
      start[size_t(k) + 1] = (3 * k + 1) % f + 1;
      target[size_t(k)] = (5 * k + 3) % f + 1;
      if (target[size_t(k)] == start[size_t(k) + 1]) target[size_t(k)] = target[size_t(k)] % f + 1;
    }
  }
  bool goal(const Vars& v) const {
    for (int k = 0; k < riders; ++k)
      if (v[size_t(k) + 1] != target[size_t(k)]) return false;
    return true;
  }
  enum Kind { kGo, kBoard, kLeave };
  static int action(Kind kind, int a, int b) { return int(kind) * 256 + a * 16 + b; }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    const int at = v[0];
    for (int to = 1; to <= floors; ++to)
      if (to != at) {
        Vars w = v;
        w[0] = to;
        emit(action(kGo, at, to), w);
      }
    for (int k = 0; k < riders; ++k) {
      Vars w = v;
      int& p = w[size_t(k) + 1];
      if (p == at) {
        p = 0;
        emit(action(kBoard, k + 1, at), w);
      } else if (p == 0) {
        p = at;
        emit(action(kLeave, k + 1, at), w);
      }
    }
  }
  std::string call(int a) const {
    static constexpr const char* kNames[] = {"go_", "board_", "leave_"};
    return kNames[a / 256] + num(a / 16 % 16) + "_" + num(a % 16) + " (s)";
  }
  std::string domain() const {
    std::vector<std::string> fields{"lift : Int"};
    for (int k = 1; k <= riders; ++k) fields.push_back("p" + num(k) + " : Int");
    std::string s = structure("Building", fields);
    for (int a = 1; a <= floors; ++a)
      for (int b = 1; b <= floors; ++b)
        if (a != b)
          s += proc("go_" + num(a) + "_" + num(b) + " (s : Building)", {"at: s.lift = " + num(a)},
                    {"to: s.lift = " + num(b)});
    for (int k = 1; k <= riders; ++k)
      for (int f = 1; f <= floors; ++f) {
        const std::string p = "s.p" + num(k), at = "at: s.lift = " + num(f);
        s += proc("board_" + num(k) + "_" + num(f) + " (s : Building)", {at, "waiting: " + p + " = " + num(f)},
                  {"in: " + p + " = 0"});
        s += proc("leave_" + num(k) + "_" + num(f) + " (s : Building)", {at, "inside: " + p + " = 0"},
                  {"out: " + p + " = " + num(f)});
      }
    return s;
  }
  std::string serial(long bound) const {
    Serial s;
    s.objects({"s"}, "Building").holds("s.lift = 1");
    std::vector<std::string> goal;
    for (int k = 1; k <= riders; ++k) {
      s.holds("s.p" + num(k) + " = " + num(start[size_t(k)]));
      goal.push_back("s.p" + num(k) + " = " + num(target[size_t(k) - 1]));
    }
    return s.text(bound, conj(goal));
  }
};

// ------------------------------------------------------------------ impossible goals

// Four missionaries and four cannibals, a boat of two: on neither bank may cannibals
// outnumber missionaries who are there. No crossing brings everyone to the right bank.
struct Crossing {
  std::vector<int> radix{5, 5, 2};  // missionaries and cannibals on the left, the boat there
  Vars start{4, 4, 1};
  static bool safe(int m, int c) { return (m == 0 || m >= c) && (m == 4 || 4 - m >= 4 - c); }
  bool goal(const Vars& v) const { return v[0] == 0 && v[1] == 0; }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    static constexpr int kLoads[5][2] = {{1, 0}, {2, 0}, {0, 1}, {0, 2}, {1, 1}};
    const int sign = v[2] ? -1 : 1;
    for (const auto& load : kLoads) {
      Vars w = v;
      w[0] += sign * load[0];
      w[1] += sign * load[1];
      w[2] = 1 - v[2];
      if (w[0] < 0 || w[0] > 4 || w[1] < 0 || w[1] > 4 || !safe(w[0], w[1])) continue;
      emit(int(&load - kLoads), w);
    }
  }
  std::string call(int a) const { return "crossing " + num(a); }
  std::string domain() const {
    const std::string safe =
        "safe: (r.missionaries = 0 or r.missionaries >= r.cannibals) and (r.missionaries = 4 or "
        "4 - r.missionaries >= 4 - r.cannibals)";
    const std::string load = "load: m >= 0 and c >= 0 and m + c >= 1 and m + c <= 2";
    return structure("River", {"missionaries : Int", "cannibals : Int", "boat_left : Bool"}) +
           proc("cross (r : River, m : Int, c : Int)",
                {"real: r /= null", "boat: r.boat_left", load, "there: m <= r.missionaries and c <= r.cannibals"},
                {"gone: r.missionaries = old(r.missionaries) - m and r.cannibals = old(r.cannibals) - c",
                 "moved: not r.boat_left", safe}) +
           proc("come_back (r : River, m : Int, c : Int)",
                {"real: r /= null", "boat: not r.boat_left", load,
                 "there: m <= 4 - r.missionaries and c <= 4 - r.cannibals"},
                {"come: r.missionaries = old(r.missionaries) + m and r.cannibals = old(r.cannibals) + c",
                 "moved: r.boat_left", safe});
  }
  std::string serial(long bound) const {
    return Serial()
        .objects({"river"}, "River")
        .holds("river.missionaries = 4")
        .holds("river.cannibals = 4")
        .holds("river.boat_left")
        .text(bound, "river.missionaries = 0 and river.cannibals = 0");
  }
};

// A bishop on a board of 5 columns and 6 rows, from the corner square to the one beside it:
// a diagonal step keeps the colour of the square, so the 15 squares of the corner's colour
// are all it reaches.
struct Bishop {
  static constexpr int kColumns = 5, kRows = 6;
  static constexpr int kSteps[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  static constexpr const char* kNames[4] = {"up_right", "up_left", "down_right", "down_left"};
  std::vector<int> radix{kColumns + 1, kRows + 1};  // its column and row, from 1
  Vars start{1, 1};
  bool goal(const Vars& v) const { return v[0] == 2 && v[1] == 1; }
  template <class F>
  void moves(const Vars& v, F&& emit) const {
    for (int i = 0; i < 4; ++i) {
      Vars w = v;
      w[0] += kSteps[i][0];
      w[1] += kSteps[i][1];
      if (w[0] >= 1 && w[0] <= kColumns && w[1] >= 1 && w[1] <= kRows) emit(i, w);
    }
  }
  std::string call(int a) const { return std::string(kNames[a]) + " (bishop)"; }
  // "p.x < 5" for a step to the right, "p.x > 1" for one to the left.
  static std::string room(const std::string& field, int step, int last) {
    return "p." + field + (step > 0 ? " < " + num(last) : " > 1");
  }
  std::string domain() const {
    std::string s = structure("Bishop", {"x : Int", "y : Int"});
    for (int i = 0; i < 4; ++i) {
      const int dx = kSteps[i][0], dy = kSteps[i][1];
      s += proc(std::string(kNames[i]) + " (p : Bishop)",
                {"real: p /= null", "inside: " + room("x", dx, kColumns) + " and " + room("y", dy, kRows)},
                {std::string("across: p.x = old(p.x) ") + (dx > 0 ? "+" : "-") + " 1",
                 std::string("along: p.y = old(p.y) ") + (dy > 0 ? "+" : "-") + " 1"});
    }
    return s;
  }
  std::string serial(long bound) const {
    return Serial()
        .objects({"bishop"}, "Bishop")
        .holds("bishop.x = 1")
        .holds("bishop.y = 1")
        .text(bound, "bishop.x = 2 and bishop.y = 1");
  }
};

// ------------------------------------------------------------------ the family

struct Entry {
  Problem problem;
  std::function<bool(const std::vector<std::string>&)> replay;
};

// A problem of model m whose plan is as long as the search finds; `known`, where the length
// is known by construction, must agree with it.
template <class M>
Entry solvable(const std::string& name, const M& m, long known = 0) {
  const long shortest = shortestPlan(m, 1000);
  if (shortest == 0 || (known && known != shortest))
    throw std::logic_error("the long family: " + name + " is not as built: " + num(shortest));
  return {{"long", name, m.domain(), m.serial(shortest), shortest, shortest},
          [m](const std::vector<std::string>& calls) { return replayPlan(m, calls); }};
}

// A problem of model m whose goal no plan reaches, asked with the given bound.
template <class M>
Entry impossible(const std::string& name, const M& m, long bound) {
  bool unreachable = false;
  if (shortestPlan(m, 1000, &unreachable) != 0 || !unreachable)
    throw std::logic_error("the long family: " + name + " has a plan");
  return {{"long", name, m.domain(), m.serial(bound), 0, bound}, [](const std::vector<std::string>&) { return false; }};
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> e;
    for (long k : {30, 50, 80}) e.push_back(solvable("chain" + num(k), Chain(k), k));
    for (int n : {4, 5, 6}) e.push_back(solvable("hanoi" + num(n), Hanoi(n), (1L << n) - 1));
    for (int n : {5, 6, 7}) e.push_back(solvable("row" + num(n), Row(n), n * (n - 1) / 2));
    for (auto [t, p] : {std::pair{2, 2}, {2, 3}, {2, 4}, {3, 3}, {3, 4}})
      e.push_back(solvable("logistics" + num(t) + "t" + num(p) + "p", Logistics(t, p)));
    for (auto [calls, wishes] : {std::pair{10, 0b0101u}, {13, 0b1011u}, {15, 0b1111u}})
      e.push_back(solvable("library" + num(calls), Library(wishes), calls));
    for (auto [p, f] : {std::pair{3, 5}, {4, 6}, {5, 7}, {6, 8}})
      e.push_back(solvable("elevator" + num(p) + "x" + num(f), Elevator(p, f)));
    for (long bound : {10, 20, 30}) e.push_back(impossible("cannibals" + num(bound), Crossing(), bound));
    for (long bound : {10, 20, 30}) e.push_back(impossible("bishop" + num(bound), Bishop(), bound));
    return e;
  }();
  return all;
}

}  // namespace

std::vector<Problem> longFamily() {
  std::vector<Problem> problems;
  for (const auto& e : entries()) problems.push_back(e.problem);
  return problems;
}

// Whether `calls`, the lines of a plan that vorlax printed for the problem `name` of the
// family, is a plan of that problem; false for an unknown name or an impossible goal.
bool replayLongPlan(const std::string& name, const std::vector<std::string>& calls) {
  for (const auto& e : entries())
    if (e.problem.name == name) return e.replay(calls);
  return false;
}

}  // namespace vxbench
