// What the user is told when the helper's link refuses the system-wide mode: the words follow
// the refusal's kind, so rewording what the link logs changes nothing the user reads.
#include <gtest/gtest.h>

#include "system_wide/system_wide.hpp"

using kvq::system_wide::Choice;
using kvq::system_wide::LinkFault;
using kvq::system_wide::LinkProblem;

TEST(HelperWords, FollowTheKindOfRefusalNotItsLogWords) {
    const Choice own{};
    Choice carrying;
    carrying.carry_resolved = true;
    const struct {
        LinkFault kind;
        const Choice& choice;
        const char* told;
    } cases[] = {
        {LinkFault::NotAuthorized, own, "you did not allow it"},
        {LinkFault::NotAuthorized, carrying,
         "the administrator did not allow carrying systemd-resolved's lookups"},
        {LinkFault::NoAgent, own, "no authentication agent could ask you for permission"},
        {LinkFault::NotInstalled, own, "its helper kvq-netguard is not installed"},
        {LinkFault::Other, own, "its helper answered: reworded"},
    };
    for (const auto& c : cases) {
        const LinkProblem problem{c.kind, {}, "reworded"};
        EXPECT_EQ(in_user_words(problem, c.choice), c.told) << int(c.kind);
    }
}
