// A map from engine pointers to small values, for recorders that look one up at every step.
#pragma once

#include <cstdint>
#include <vector>

namespace xml::detail {

// Open addressing over pointer keys: a trace looks up every node it meets, and a node-based
// map's allocations cost more than the run itself.
template <class Value>
class PointerMap {
public:
    PointerMap() { m_slots.resize(1 << 12); }
    Value* find(const void* key)
    {
        for (size_t i = slot(key);; i = (i + 1) & (m_slots.size() - 1)) {
            if (!m_slots[i].key)
                return nullptr;
            if (m_slots[i].key == key)
                return &m_slots[i].value;
        }
    }
    // A key not yet in the map.
    void insert(const void* key, Value value)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow();
        place(key, value);
        ++m_size;
    }

private:
    struct Slot {
        const void* key = nullptr;
        Value value {};
    };
    size_t slot(const void* key) const
    {
        const auto k = reinterpret_cast<std::uintptr_t>(key);
        return size_t((k >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (m_slots.size() - 1);
    }
    void place(const void* key, Value value)
    {
        size_t i = slot(key);
        while (m_slots[i].key)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = {key, value};
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& s : old)
            if (s.key)
                place(s.key, s.value);
    }
    std::vector<Slot> m_slots;
    size_t m_size = 0;
};

}  // namespace xml::detail
