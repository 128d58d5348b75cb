// The names of the runner's enums, as the options read them and every
// output prints them: one switch per enum, without a default, so that a
// value added to an enum does not compile (-Werror=switch) until it has
// its name here and every other switch handles it. The values are listed
// by walking an enum from 0 to its first nameless value: keep the enums
// contiguous, in the order their choices are listed.
#ifndef PRIME_COMPARE_NAMES_H
#define PRIME_COMPARE_NAMES_H

#include "model.h"

#include <optional>
#include <string>
#include <vector>

namespace pc {

const char *nameOf(Estimator e); // "hodges-lehmann", "mean-log", "low-quantile"
const char *nameOf(Order o);     // "adjacent", "random"
const char *nameOf(Status s);    // "" (pending), "ok", "timing-only", "FAIL", ...
const char *nameOf(Outcome o);   // "pass", "fail", "timing-only", ...
const char *nameOf(Kind k);      // "speedup", "layer", "scaling", "build"
const char *nameOf(Limit l);     // "workers", "split", "serial part", "sharing"
const char *nameOf(Verdict v);   // "different", "no difference shown", "untested", "disturbed"
const char *nameOf(Share s);     // "fixed blocks", "strides", "a shared cursor", "unknown"
// The mark before a ratio in the tables: "", "≈ ", "untested ", "? ".
const char *markOf(Verdict v);
const char *nameOf(Figure f);    // "CPU time", "lock wait", ...

// What a comparison's figure says, as every output marks it.
Verdict verdictOf(const Comparison &c);

// Every value of E, in its enum's order.
template <class E>
std::vector<E> everyValue()
{
    std::vector<E> all;
    for (int i = 0; nameOf(static_cast<E>(i)) != nullptr; ++i)
        all.push_back(static_cast<E>(i));
    return all;
}

template <class E>
std::vector<std::string> everyName()
{
    std::vector<std::string> names;
    for (E v : everyValue<E>())
        names.push_back(nameOf(v));
    return names;
}

// The value of E with that name; none for a name of no value.
template <class E>
std::optional<E> valueNamed(const std::string &name)
{
    for (E v : everyValue<E>())
        if (name == nameOf(v))
            return v;
    return std::nullopt;
}

} // namespace pc

#endif
