// What a step that can fail hands back to its caller: whether it was done
// and, when not, why. The reason travels with the result, so nobody has to
// ask the back end afterwards what went wrong.
#pragma once

#include <string>
#include <utility>

namespace gembroke::platform {

struct [[nodiscard]] Outcome {
    bool done = true;
    // Why not, as a line meant to follow "ERROR: "; empty when done, and when
    // the failure has no reason beyond itself.
    std::string why;

    explicit operator bool() const noexcept { return done; }

    static Outcome failed(std::string reason) { return {false, std::move(reason)}; }
};

}  // namespace gembroke::platform
