// Small domains that several end-to-end tests run: the tank of the README's "A first domain"
// and a kitchen where only an unnamed knife can be sharp.
#pragma once

namespace vorlax::testing_support {

inline const char* const kTankDomain = R"(type Tank {
  level : Int
  open : Bool
}

capacity (t : Tank) : Int
  ensure
    fixed: Result = 10

open_valve (t : Tank)
  require
    shut: not t.open
  ensure
    opened: t.open

fill (t : Tank, litres : Int)
  require
    flowing: t.open
    some: litres > 0
    fits: t.level + litres <= capacity(t)
  ensure
    poured: t.level = old(t.level) + litres
)";

// Four litres in, the valve shut; full at the end: "open_valve (tank)", "fill (tank,6)".
inline const char* const kTankGoal =
    "tank : Tank\ntank /= null\ntank.level = 4\nnot tank.open\n@ 5\n-> tank.level = capacity(tank)\n";

inline const char* const kKitchenDomain = R"(type Knife {
  sharp : Bool
}

type Food {
  chopped : Bool
}

chop (k : Knife, f : Food)
  require
    real: k /= null
    edge: k.sharp
  ensure
    cut: f.chopped
)";

// One blunt knife named, the others not: a plan takes a sharp one that nobody named.
inline const char* const kKnifeGoal =
    "knife : Knife\nmeat : Food\nknife /= null\nnot knife.sharp\nmeat /= null\nnot meat.chopped\n@ 3\n"
    "-> meat.chopped\n";

}  // namespace vorlax::testing_support
