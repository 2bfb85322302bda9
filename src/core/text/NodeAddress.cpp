#include "core/text/NodeAddress.h"

#include <cstring>

namespace editing {

namespace {

struct Frame {
    qsizetype next = 0;   // the index the next child gets
    bool inText = false;  // the last child is a run of text that goes on
};

qsizetype find(const char* s, qsizetype from, qsizetype n, const char* what)
{
    const size_t len = std::strlen(what);
    if (from >= n)
        return -1;
    const void* hit = memmem(s + from, size_t(n - from), what, len);
    return hit ? static_cast<const char*>(hit) - s : -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of a DOCTYPE declaration (just past its '>'), across an internal subset with its
// literals and comments.
qsizetype doctypeEnd(const char* s, qsizetype i, qsizetype n)
{
    int depth = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const void* q = std::memchr(s + i + 1, c, size_t(n - i - 1));
            if (!q)
                return n;
            i = static_cast<const char*>(q) - s;
        } else if (c == '<' && i + 3 < n && std::memcmp(s + i, "<!--", 4) == 0) {
            const qsizetype e = find(s, i + 4, n, "-->");
            if (e < 0)
                return n;
            i = e + 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return n;
}

}  // namespace

qsizetype byteOffsetOf(const QByteArray& utf8, qsizetype selStart)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.constData());
    const qsizetype n = utf8.size();
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i < n && units < selStart; ++i) {
        const unsigned char b = s[i];
        if ((b & 0xC0) == 0x80)
            continue;
        units += (b >= 0xF0 || b == '\n') ? 2 : 1;
    }
    // Past the rest of a character the caret cannot stand inside.
    while (i < n && (s[i] & 0xC0) == 0x80)
        ++i;
    return i;
}

NodeAddress nodeAddressAt(const QByteArray& utf8, qsizetype selStart)
{
    return nodeAddressAtByte(utf8, byteOffsetOf(utf8, selStart));
}

NodeAddress nodeAddressAtByte(const QByteArray& utf8, qsizetype at)
{
    const char* s = utf8.constData();
    const qsizetype n = utf8.size();
    NodeAddress here;
    std::vector<Frame> frames(1);  // the document's
    std::vector<qsizetype> path;
    auto child = [&](bool text) {
        Frame& f = frames.back();
        if (text) {
            if (!f.inText) {
                f.inText = true;
                ++f.next;
            }
            return f.next - 1;
        }
        f.inText = false;
        return f.next++;
    };
    auto answer = [&](qsizetype index) {
        here.path = path;
        here.path.push_back(index);
        return here;
    };
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != '<') {
            const void* lt = std::memchr(s + i, '<', size_t(n - i));
            const qsizetype end = lt ? static_cast<const char*>(lt) - s : n;
            if (frames.size() > 1) {
                const qsizetype index = child(true);
                if (at < end)
                    return answer(index);
            } else if (at < end) {
                return here;  // white space at the top: the document
            }
            i = end;
            continue;
        }
        if (i + 3 < n && std::memcmp(s + i, "<!--", 4) == 0) {
            const qsizetype e = find(s, i + 4, n, "-->");
            const qsizetype end = e < 0 ? n : e + 3;
            const qsizetype index = child(false);
            if (at < end)
                return answer(index);
            i = end;
        } else if (i + 8 < n && std::memcmp(s + i, "<![CDATA[", 9) == 0) {
            const qsizetype e = find(s, i + 9, n, "]]>");
            const qsizetype end = e < 0 ? n : e + 3;
            if (frames.size() > 1 && e != i + 9) {  // an empty section makes no node
                const qsizetype index = child(true);
                if (at < end)
                    return answer(index);
            } else if (at < end) {
                return here;
            }
            i = end;
        } else if (i + 1 < n && s[i + 1] == '?') {
            const qsizetype e = find(s, i + 2, n, "?>");
            const qsizetype end = e < 0 ? n : e + 2;
            const bool declaration = i == 0 && n > 5 && std::memcmp(s, "<?xml", 5) == 0
                && isBlank(s[5]);
            if (declaration) {
                if (at < end)
                    return here;
            } else {
                const qsizetype index = child(false);
                if (at < end)
                    return answer(index);
            }
            i = end;
        } else if (i + 1 < n && s[i + 1] == '!') {
            const qsizetype end = doctypeEnd(s, i + 2, n);
            if (at < end)
                return here;
            i = end;
        } else if (i + 1 < n && s[i + 1] == '/') {
            const void* gt = std::memchr(s + i, '>', size_t(n - i));
            const qsizetype end = gt ? static_cast<const char*>(gt) - s + 1 : n;
            if (at < end) {
                here.path = path;
                return here;
            }
            if (frames.size() > 1) {
                frames.pop_back();
                path.pop_back();
            }
            i = end;
        } else {
            // A start tag: its attributes, their values (which may hold '>') skipped whole.
            const qsizetype index = child(false);
            qsizetype j = i + 1;
            while (j < n && !isBlank(s[j]) && s[j] != '>' && s[j] != '/')
                ++j;
            bool empty = false;
            QByteArray onAttribute;
            while (j < n && s[j] != '>') {
                if (isBlank(s[j])) {
                    ++j;
                    continue;
                }
                if (s[j] == '/') {
                    empty = true;
                    ++j;
                    continue;
                }
                const qsizetype nameStart = j;
                while (j < n && !isBlank(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/')
                    ++j;
                const QByteArray name(s + nameStart, j - nameStart);
                while (j < n && isBlank(s[j]))
                    ++j;
                if (j < n && s[j] == '=') {
                    ++j;
                    while (j < n && isBlank(s[j]))
                        ++j;
                    if (j < n && (s[j] == '"' || s[j] == '\'')) {
                        const void* q = std::memchr(s + j + 1, s[j], size_t(n - j - 1));
                        j = q ? static_cast<const char*>(q) - s + 1 : n;
                    }
                }
                // A namespace declaration is no attribute of the tree: the element stands for it.
                const bool declaration = name == "xmlns" || name.startsWith("xmlns:");
                if (onAttribute.isEmpty() && !declaration && at >= nameStart && at < j)
                    onAttribute = name;
                if (j == nameStart)
                    ++j;  // a stray character: never stand still
            }
            const qsizetype end = j < n ? j + 1 : n;
            if (at < end) {
                here = answer(index);
                here.attribute = onAttribute;
                return here;
            }
            if (!empty) {
                path.push_back(index);
                frames.emplace_back();
            }
            i = end;
        }
    }
    return here;
}

}  // namespace editing
