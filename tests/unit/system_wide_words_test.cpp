// Why the system-wide mode stays off, as the home screen says it: the frame around the reason
// follows the reason's kind, never how the reason is worded or punctuated.
#include <gtest/gtest.h>

#include "connection/messages.hpp"

namespace messages = kvq::connection::messages;
using kvq::system_wide::ModeFault;

TEST(AllProgramsWords, FollowTheKindOfReason) {
    const std::string alone = " Only programs that use the desktop's proxy are protected.";
    const struct {
        ModeFault kind;
        const char* reason;
        std::string told;
    } cases[] = {
        {ModeFault::Unavailable, "It cannot be had here", "It cannot be had here" + alone},
        {ModeFault::Failed, "you did not allow it",
         "All programs could not be sent through KVQ VPN: you did not allow it." + alone},
        {ModeFault::PermissionUnanswered, "its helper answered: reworded",
         messages::permission_unanswered() + alone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::system_wide_not_on({c.kind, c.reason, {}}), c.told) << c.reason;
}
