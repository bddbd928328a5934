// Control sequences as table rows: the reads the surface makes, the bytes
// the host receives after each, the requests the panel made, and the words
// it published.
#pragma once

#include "panel_surface.h"

#include <functional>
#include <utility>
#include <vector>

namespace zolt::test {

using Action = std::function<void(Surface&)>;

struct Step {
    Bytes in;
    Bytes out;          // what the host receives
    Action before = {}; // changes between reads (the screen switching, ...)
    Action after = {};  // expectations right after this read
};

struct Case {
    const char* name;
    Action arrange; // before the first read, after the panel exists
    std::vector<Step> steps;
    std::vector<Call> calls; // every call after `arrange`, in order
    Action check = {};
    Action sound = {}; // the published sound, before the panel exists
};

inline Step hiddenStep(Bytes in, Action after = {}) { return {in, hiddenFromHost(in), {}, std::move(after)}; }
inline Step hostStep(Bytes in, Action after = {}) { return {in, in, {}, std::move(after)}; }
inline Action pageIs(mpc::Page page)
{
    return [page](Surface& s) { EXPECT_STREQ(mpc::pageName(s.page()), mpc::pageName(page)); };
}

inline void runCase(const Case& c, Surface& s)
{
    SCOPED_TRACE(c.name);
    if (c.sound)
        c.sound(s);
    s.start();
    if (c.arrange)
        c.arrange(s);
    s.requests().clear();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const Step& step = c.steps[i];
        if (step.before)
            step.before(s);
        EXPECT_EQ(s.feed(step.in), step.out);
        if (step.after)
            step.after(s);
    }
    EXPECT_EQ(s.calls(), c.calls);
    if (c.check)
        c.check(s);
}

} // namespace zolt::test
