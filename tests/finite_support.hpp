// The terms the SAT route's tests are written in: a scalar type S of three elements (n
// for null, o1, o2), a field f of S over integer steps, an object argument arg of a step
// and a Bool field flag.
#pragma once
#include <gtest/gtest.h>
#include <z3++.h>

struct ObjectsFixture : ::testing::Test {
  z3::context c;
  z3::func_decl_vector elems{c}, testers{c};
  const char* names[3] = {"n", "o1", "o2"};
  z3::sort S = c.enumeration_sort("S", 3, names, elems, testers);
  z3::func_decl f = c.function("f", S, c.int_sort(), c.int_sort());
  z3::func_decl arg = c.function("arg", c.int_sort(), S);
  z3::func_decl flag = c.function("flag", S, c.bool_sort());
  z3::expr r = c.real_const("r");
  z3::expr one = c.int_val(1);
};
