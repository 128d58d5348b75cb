// The names of the runner's enums: every value has one, and the options
// read each back as that value (two values of one name would leave one
// unreachable from the command line and unreadable in the JSON).
#include "names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

template <class E>
void eachNameReadsBack(std::size_t values)
{
    std::vector<E> all = pc::everyValue<E>();
    EXPECT_EQ(all.size(), values);
    std::set<std::string> seen;
    for (E v : all) {
        EXPECT_TRUE(seen.insert(pc::nameOf(v)).second) << "twice: " << pc::nameOf(v);
        EXPECT_EQ(pc::valueNamed<E>(pc::nameOf(v)), v) << pc::nameOf(v);
    }
    EXPECT_FALSE(pc::valueNamed<E>("no such name"));
}

TEST(Names, EachValueHasOneNameThatReadsBack)
{
    eachNameReadsBack<pc::Estimator>(3);
    eachNameReadsBack<pc::Order>(2);
    eachNameReadsBack<pc::Status>(8);
    eachNameReadsBack<pc::Outcome>(6);
    eachNameReadsBack<pc::Kind>(4);
    eachNameReadsBack<pc::Limit>(4);
    eachNameReadsBack<pc::Verdict>(4);
    eachNameReadsBack<pc::Share>(4);
    eachNameReadsBack<pc::Figure>(7);
    EXPECT_EQ(pc::everyName<pc::Estimator>(), (std::vector<std::string>{"hodges-lehmann", "mean-log", "low-quantile"}))
        << "the order of the help and of --estimator's error";
}

} // namespace
