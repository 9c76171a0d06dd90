#pragma once

#include <cstddef>
#include <vector>

namespace clipwerk::gui {

// An owning array of pointers: removing an entry deletes the object it points to.
template <class T>
class CArrayList {
public:
    CArrayList() = default;
    CArrayList(const CArrayList&) = delete;
    CArrayList& operator=(const CArrayList&) = delete;
    virtual ~CArrayList() { RemoveAll(); }

    // Appends item and returns its index; an item already held is not added again and
    // the result is 0.
    virtual int Add(T* item)
    {
        for (T* p : m_items) {
            if (p == item) {
                return 0;
            }
        }
        m_items.push_back(item);
        return static_cast<int>(m_items.size()) - 1;
    }

    // Deletes the entries first .. first + count - 1, the last one first.
    virtual void RemoveAt(int first, int count)
    {
        for (int i = first + count - 1; i >= first; --i) {
            if (i < 0 || i >= GetCount()) {
                continue;
            }
            T* p = m_items[static_cast<size_t>(i)];
            m_items.erase(m_items.begin() + i);
            delete p;
        }
    }

    virtual void RemoveAll()
    {
        while (!m_items.empty()) {
            RemoveAt(0, 1);
        }
    }

    int GetCount() const { return static_cast<int>(m_items.size()); }
    T* GetAt(int index) const
    {
        return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : nullptr;
    }

protected:
    std::vector<T*> m_items;
};

} // namespace clipwerk::gui
