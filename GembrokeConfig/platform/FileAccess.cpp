// The part of FileAccess.h that is the same on both back ends.
#include "platform/FileAccess.h"

namespace gembroke::platform::files {

std::string saveProblem(SaveOutcome outcome, std::string_view thing, const std::string& path, const std::string& error)
{
    switch (outcome) {
    case SaveOutcome::Saved:
        break;
    case SaveOutcome::ChangedMeanwhile:
        return std::string(thing) + " '" + path +
               "' was changed by another program during the conversion; nothing was written. Run again.";
    case SaveOutcome::Failed:
        return error;
    }
    return {};
}

}  // namespace gembroke::platform::files
