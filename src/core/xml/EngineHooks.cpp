/*
 * Filters a run's frame stack down to its templates, one frame for each.
 */
#include "core/xml/EngineHooks.h"

namespace xml {
namespace hooks {

std::vector<const Frame*> Run::templateFrames() const
{
    // These pointers lead into m_frames, so they hold only until it next changes.
    std::vector<const Frame*> out;
    for (size_t i = 0; i < m_frames.size(); ++i) {
        const Frame& f = m_frames[i];
        if (f.kind == Frame::Kind::Body
            || (f.kind == Frame::Kind::Call
                && (i + 1 == m_frames.size() || m_frames[i + 1].kind != Frame::Kind::Body)))
            out.push_back(&f);
    }
    return out;
}

}  // namespace hooks

}  // namespace xml
