// The arithmetic family: domains that count with integers (`<`, `+ 1`, ranges, a sum of
// two fields), written as a new user writes them from the README, made at run time for a
// given size. Each problem's shortest plan is known by construction (the kitchen, Hanoi)
// or by a breadth-first search over the domain's own state, below (the garage, the
// parcels). Every structure whose unnamed objects could stand in for the named ones is
// pinned: all its objects named, not null, pairwise distinct, every field fixed; the
// comment of each generator says which structures are left unpinned and why that cannot
// change the answer.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "family.hpp"

namespace vxbench {
namespace {

using State = std::vector<int>;
using Moves = std::function<std::vector<State>(const State&)>;

// The length of a shortest path from `start` to a state meeting `goal`, over the states
// `next` gives; 0 when no such path has at most `bound` steps. A plan has at least one
// call, so a start that meets the goal counts as a path only once a step leads back to it
// (the problems here never start at their goal).
long shortestBySearch(const State& start, const std::function<bool(const State&)>& goal, const Moves& next,
                      long bound) {
  std::set<State> seen{start};
  std::vector<State> layer{start};
  for (long depth = 1; depth <= bound && !layer.empty(); ++depth) {
    std::vector<State> following;
    for (const State& s : layer)
      for (State& t : next(s)) {
        if (goal(t)) return depth;
        if (seen.insert(t).second) following.push_back(std::move(t));
      }
    layer = std::move(following);
  }
  return 0;
}

std::string num(long v) { return std::to_string(v); }

// The declarations of goal variables `names` of structure `type`.
std::string namedObjects(const std::string& type, const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += n + " : " + type + "\n";
  return s;
}

// Conditions that the objects `names` are not null and pairwise distinct: with four names
// they are every object of their structure but its null one.
std::string distinctObjects(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? " and " : "") + names[i] + " /= null";
  s += "\n";
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j) s += names[i] + " /= " + names[j] + "\n";
  return s;
}

std::string conjunction(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? " and " : "") + parts[i];
  return s;
}

Problem problem(const std::string& name, std::string domain, std::string serial, long shortest, long size) {
  return {"arithmetic", name, std::move(domain), std::move(serial), shortest, size};
}

// ------------------------------------------------------------------------------ garage
// Four levels stacked by height 0 .. 3, each with room for a few cars. Cars enter and
// leave at the ground; one call moves one car one level up or down a ramp, where the level
// it goes to has room. All four levels are named and pinned: an unnamed level starts with
// any height and any number of cars, and could hand a car to the top level in one call.
// The null level is kept out by every procedure.
const int kLevels = 4;
const int kRoom[kLevels] = {4, 3, 2, 2};
const char* const kLevelNames[kLevels] = {"ground", "first", "second", "top"};

const char* const kGarageDomain = R"(-- A parking garage: levels one above the other, each with room for some cars.
type Level {
  height : Int
  cars : Int
  room : Int
}

enter (l : Level)
  require
    real: l /= null
    street: l.height = 0
    space: l.cars < l.room
  ensure
    parked: l.cars = old(l.cars) + 1

leave (l : Level)
  require
    real: l /= null
    street: l.height = 0
    someone: l.cars > 0
  ensure
    gone: l.cars = old(l.cars) - 1

up (from : Level, to : Level)
  require
    real: from /= null and to /= null
    ramp: to.height = from.height + 1
    someone: from.cars > 0
    space: to.cars < to.room
  ensure
    left: from.cars = old(from.cars) - 1
    arrived: to.cars = old(to.cars) + 1

down (from : Level, to : Level)
  require
    real: from /= null and to /= null
    ramp: to.height + 1 = from.height
    someone: from.cars > 0
    space: to.cars < to.room
  ensure
    left: from.cars = old(from.cars) - 1
    arrived: to.cars = old(to.cars) + 1
)";

// How many cars each level holds in the end: from the top down, as many as fit and as the
// remaining calls pay for (a car parked at height h costs h + 1 calls), the rest below.
std::vector<int> garageGoal(long calls) {
  std::vector<int> goal(kLevels, 0);
  long rest = calls;
  for (int h = kLevels - 1; h >= 0; --h) {
    goal[h] = static_cast<int>(std::min<long>(kRoom[h], rest / (h + 1)));
    rest -= goal[h] * (h + 1);
  }
  return rest == 0 ? goal : std::vector<int>{};
}

// The state: the cars on each level.
std::vector<State> garageMoves(const State& s) {
  std::vector<State> out;
  auto moved = [&](int from, int to) {
    if ((from >= 0 && s[from] == 0) || (to >= 0 && s[to] == kRoom[to])) return;
    State t = s;
    if (from >= 0) --t[from];
    if (to >= 0) ++t[to];
    out.push_back(t);
  };
  moved(-1, 0);  // enter
  moved(0, -1);  // leave
  for (int h = 0; h + 1 < kLevels; ++h) moved(h, h + 1), moved(h + 1, h);
  return out;
}

// The garage, all levels empty at the start; in the end each level holds the cars `goal`
// says (-1: any number), at most `bound` calls.
Problem garage(const std::string& name, const std::vector<int>& goal, long bound, long size) {
  std::string ser = "-- All four levels named, empty at the start.\n";
  std::vector<std::string> names(kLevelNames, kLevelNames + kLevels), ends;
  ser += namedObjects("Level", names) + distinctObjects(names);
  for (int h = 0; h < kLevels; ++h) {
    ser += names[h] + ".height = " + num(h) + " and " + names[h] + ".room = " + num(kRoom[h]) + " and " + names[h] +
           ".cars = 0\n";
    if (goal[h] >= 0) ends.push_back(names[h] + ".cars = " + num(goal[h]));
  }
  ser += "@ " + num(bound) + "\n-> " + conjunction(ends) + "\n";
  auto reached = [&](const State& s) {
    for (int h = 0; h < kLevels; ++h)
      if (goal[h] >= 0 && s[h] != goal[h]) return false;
    return true;
  };
  return problem(name, kGarageDomain, ser, shortestBySearch(State(kLevels, 0), reached, garageMoves, bound), size);
}

Problem garageOf(long calls) { return garage("garage" + num(calls), garageGoal(calls), calls, calls); }

// The impossible goal: one car more on the top level than it has room for, as a user who
// misread the room writes it.
Problem overfull(long bound) {
  std::vector<int> goal(kLevels, -1);
  goal[kLevels - 1] = kRoom[kLevels - 1] + 1;
  return garage("overfull" + num(bound), goal, bound, bound);
}

// ----------------------------------------------------------------------------- kitchen
// A cake made in `steps` steps of preparation, then baked in its oven, which is warmed
// one degree a call up to 3; the oven has its own timer, set to 1 to 15 minutes, and when
// it rings in the hot oven the cake has baked as long as the timer ran. The cake and its
// oven are named and pinned (cold, nothing baked), and so are all four timers, the oven's
// one among them (idle): a ring bakes a cake only with its oven's timer, so no unnamed
// timer could bake `cake`, but pinned, every timer's minutes stay within 0 .. 15 by
// induction over the calls, a range a solver may use. Other ovens and cakes are not
// named: an unnamed hot oven bakes no cake in another oven, and the goal is about `cake`.
//
// Shortest plan, by construction: the stage rises only by prepare, one a call, and ring
// needs the last stage; heat rises only by warm, one degree a call, and ring needs 3; the
// timer's minutes are only set by set_timer (at most 15, when idle) and reset by ring, so
// each ring bakes at most 15 minutes and needs a set_timer of its own. A cake of B minutes
// takes steps + 3 + 2 * ceil(B / 15) calls, and that many suffice.
const int kMaxMinutes = 15, kHot = 3;

std::string kitchenDomain(int steps) {
  return R"(-- A kitchen: a cake prepared step by step, then baked in its oven, which bakes only when
-- hot; when the oven's timer rings, the cake has baked for as long as the timer was set.
type Oven {
  heat : Int
  clock : Timer
}

type Timer {
  left : Int
}

type Cake {
  stage : Int
  baked : Int
  in : Oven
}

prepare (c : Cake)
  require
    real: c /= null
    more: c.stage < )" +
         num(steps) + R"(
  ensure
    next: c.stage = old(c.stage) + 1

warm (o : Oven)
  require
    real: o /= null
    not_hot: o.heat < )" +
         num(kHot) + R"(
  ensure
    warmer: o.heat = old(o.heat) + 1

set_timer (t : Timer, minutes : Int)
  require
    real: t /= null
    idle: t.left = 0
    dial: 1 <= minutes and minutes <= )" +
         num(kMaxMinutes) + R"(
  ensure
    set: t.left = minutes

ring (c : Cake, t : Timer)
  require
    real: c /= null and c.in /= null and t /= null
    ready: c.stage = )" +
         num(steps) + R"(
    hot: c.in.heat = )" +
         num(kHot) + R"(
    its: t = c.in.clock
    running: t.left > 0
  ensure
    baking: c.baked = old(c.baked) + old(t.left)
    done: t.left = 0
)";
}

// A cake of `minutes` after `steps` steps of preparation, at most `bound` calls.
Problem kitchen(const std::string& name, int steps, long minutes, long bound, long size) {
  const std::vector<std::string> timers = {"timer", "spare2", "spare3", "spare4"};
  std::vector<std::string> idle;
  for (const auto& t : timers) idle.push_back(t + ".left = 0");
  const std::string ser = "-- The cake, its oven and all four timers named: cold, idle, nothing baked.\n"
                          "cake : Cake\noven : Oven\n" +
                          namedObjects("Timer", timers) + "cake /= null and oven /= null\n" + distinctObjects(timers) +
                          "cake.stage = 0 and cake.baked = 0 and cake.in = oven\n"
                          "oven.heat = 0 and oven.clock = timer\n" +
                          conjunction(idle) + "\n@ " + num(bound) + "\n-> cake.baked = " + num(minutes) + "\n";
  const long need = steps + kHot + 2 * ((minutes + kMaxMinutes - 1) / kMaxMinutes);
  return problem(name, kitchenDomain(steps), ser, need <= bound ? need : 0, size);
}

// A plan of `calls` calls: about a third of them rings, each with its timer set, the cake 5
// minutes short of what the rings could bake at most; the rest warm the oven and prepare.
Problem kitchenOf(long calls) {
  const long rings = (calls - kHot) / 3;
  return kitchen("kitchen" + num(calls), static_cast<int>(calls - kHot - 2 * rings), rings * kMaxMinutes - 5, calls,
                 calls);
}

// ----------------------------------------------------------------------------- parcels
// Parcels along a road of positions 0 .. road; each parcel has its courier's van, which
// drives at most three positions a call and carries one parcel at a time. Vans and parcels
// of the plan are named and pinned. Unnamed vans and parcels are left free: a van loads
// and unloads only the parcels whose courier it is, so an unnamed van never touches a
// named parcel, and the goal is about the named parcels alone.
const int kReach = 3;

struct ParcelJob {
  int from, to, van;
};

struct Road {
  int length;
  std::vector<int> vans;  // where each van starts, empty
  std::vector<ParcelJob> parcels;
};

std::string parcelDomain(int length) {
  return R"(-- Parcels along a road; each parcel has its courier, whose van carries one parcel at a
-- time and drives at most )" +
         num(kReach) + R"( positions a call.
type Van {
  at : Int
  cargo : Parcel
}

type Parcel {
  spot : Int
  courier : Van
  aboard : Bool
}

drive (v : Van, to : Int)
  require
    real: v /= null
    road: 0 <= to and to <= )" +
         num(length) + R"(
    reach: to - v.at <= )" +
         num(kReach) + " and v.at - to <= " + num(kReach) + R"(
    moves: to /= v.at
  ensure
    moved: v.at = to

load (v : Van, p : Parcel)
  require
    real: v /= null and p /= null
    theirs: p.courier = v
    empty: v.cargo = null
    here: p.spot = v.at
    waiting: not p.aboard
  ensure
    taken: v.cargo = p
    aboard: p.aboard

unload (v : Van, p : Parcel)
  require
    real: v /= null and p /= null
    theirs: p.courier = v
    holds: v.cargo = p
  ensure
    emptied: v.cargo = null
    down: not p.aboard
    placed: p.spot = v.at
    stays: v.at = old(v.at)
)";
}

// The state: each van's position and cargo (a parcel's index, or -1), then each parcel's
// spot (-1 while aboard).
std::vector<State> parcelMoves(const Road& r, const State& s) {
  const int vans = static_cast<int>(r.vans.size());
  std::vector<State> out;
  for (int v = 0; v < vans; ++v) {
    const int at = s[2 * v], cargo = s[2 * v + 1];
    for (int to = std::max(0, at - kReach); to <= std::min(r.length, at + kReach); ++to)
      if (to != at) {
        out.push_back(s);
        out.back()[2 * v] = to;
      }
    for (int p = 0; p < static_cast<int>(r.parcels.size()); ++p) {
      const int spot = 2 * vans + p;
      if (r.parcels[p].van != v) continue;
      if (cargo < 0 && s[spot] == at) {  // load
        out.push_back(s);
        out.back()[2 * v + 1] = p, out.back()[spot] = -1;
      } else if (cargo == p) {  // unload
        out.push_back(s);
        out.back()[2 * v + 1] = -1, out.back()[spot] = at;
      }
    }
  }
  return out;
}

Problem parcels(const std::string& name, const Road& r, long bound) {
  std::vector<std::string> vans, parcelNames, ends;
  for (size_t v = 0; v < r.vans.size(); ++v) vans.push_back("van" + num(static_cast<long>(v) + 1));
  for (size_t p = 0; p < r.parcels.size(); ++p) parcelNames.push_back("p" + num(static_cast<long>(p) + 1));
  std::string ser = "-- The van and its parcels named; other vans cannot carry these parcels.\n" + namedObjects("Van", vans) + namedObjects("Parcel", parcelNames) + distinctObjects(vans) +
                    distinctObjects(parcelNames);
  State start;
  for (size_t v = 0; v < r.vans.size(); ++v) {
    ser += vans[v] + ".at = " + num(r.vans[v]) + " and " + vans[v] + ".cargo = null\n";
    start.push_back(r.vans[v]), start.push_back(-1);
  }
  for (size_t p = 0; p < r.parcels.size(); ++p) {
    const ParcelJob& j = r.parcels[p];
    ser += parcelNames[p] + ".spot = " + num(j.from) + " and " + parcelNames[p] + ".courier = " + vans[j.van] +
           " and not " + parcelNames[p] + ".aboard\n";
    ends.push_back(parcelNames[p] + ".spot = " + num(j.to) + " and not " + parcelNames[p] + ".aboard");
    start.push_back(j.from);
  }
  ser += "@ " + num(bound) + "\n-> " + conjunction(ends) + "\n";
  const size_t first = 2 * r.vans.size();
  auto delivered = [&](const State& s) {
    for (size_t p = 0; p < r.parcels.size(); ++p)
      if (s[first + p] != r.parcels[p].to) return false;
    return true;
  };
  const long shortest =
      shortestBySearch(start, delivered, [&](const State& s) { return parcelMoves(r, s); }, bound);
  return problem(name, parcelDomain(r.length), ser, shortest, bound);
}

// ------------------------------------------------------------------------------- Hanoi
// Towers of Hanoi: one game, the peg (0, 1 or 2) of each disc a field, d1 the smallest;
// moving disc k to peg p requires p in the range of pegs, and no smaller disc on k or on p.
// Other games than `g` are left unnamed: a call changes only the game it takes, and the
// goal is about `g`. Shortest plan from all discs on peg 0 to all on peg 2: 2^n - 1 calls,
// the classic count. Six discs, 63 calls, take minutes.
Problem hanoi(int discs) {
  std::string dom = "-- Towers of Hanoi: the peg (0, 1 or 2) of each disc, d1 the smallest.\ntype Game {\n";
  for (int k = 1; k <= discs; ++k) dom += "  d" + num(k) + " : Int\n";
  dom += "}\n";
  for (int k = 1; k <= discs; ++k) {
    const std::string d = "g.d" + num(k);
    dom += "\nmove" + num(k) + " (g : Game, to : Int)\n  require\n    real: g /= null\n"
           "    peg: 0 <= to and to <= 2\n    away: to /= " + d + "\n";
    for (int j = 1; j < k; ++j) {
      const std::string s = "g.d" + num(j);
      dom += "    free" + num(j) + ": " + s + " /= " + d + " and " + s + " /= to\n";
    }
    dom += "  ensure\n    moved: " + d + " = to\n";
  }
  std::string ser = "-- Every disc on peg 0; all of them onto peg 2.\ng : Game\ng /= null\n";
  std::vector<std::string> ends;
  for (int k = 1; k <= discs; ++k) {
    ser += "g.d" + num(k) + " = 0\n";
    ends.push_back("g.d" + num(k) + " = 2");
  }
  const long calls = (1L << discs) - 1;
  ser += "@ " + num(calls) + "\n-> " + conjunction(ends) + "\n";
  return problem("hanoirange" + num(discs), dom, ser, calls, calls);
}

// One van from the start of a road of 12 positions, with one to four parcels to carry:
// plans of 10, 14, 18 and 22 calls.
const std::vector<ParcelJob> kParcelJobs = {{12, 2, 0}, {4, 11, 0}, {2, 8, 0}, {9, 4, 0}};
const long kParcelCalls[] = {10, 14, 18, 22};

Problem parcelsOf(size_t jobs) {
  const long calls = kParcelCalls[jobs - 1];
  const Road road{12, {0}, std::vector<ParcelJob>(kParcelJobs.begin(), kParcelJobs.begin() + static_cast<long>(jobs))};
  return parcels("parcels" + num(calls), road, calls);
}

}  // namespace

std::vector<Problem> arithmeticFamily() {
  std::vector<Problem> out;
  for (long n : {12, 15, 18, 20}) out.push_back(garageOf(n));
  for (long n : {12, 15, 18, 20}) out.push_back(kitchenOf(n));
  for (size_t jobs = 1; jobs <= kParcelJobs.size(); ++jobs) out.push_back(parcelsOf(jobs));
  for (int discs : {4, 5, 6}) out.push_back(hanoi(discs));
  for (long bound : {10, 15, 20}) out.push_back(overfull(bound));
  return out;
}

}  // namespace vxbench
