#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// Growable element buffers and owning pointers. Failures show as false results and empty
// buffers, never as exceptions.
namespace clipwerk::media {

// A growable array of plain elements. The memory only grows while the buffer lives: a
// smaller SetSize keeps the allocation, so copy loops over runs of samples of changing
// sizes reallocate only when a sample is larger than any before it.
template <class T>
class CMemBuffBase {
    static_assert(std::is_trivially_copyable_v<T>, "CMemBuffBase holds plain elements");

public:
    CMemBuffBase() = default;
    explicit CMemBuffBase(int32_t count)
    {
        if (count > 0) {
            SetSize(count);
        }
    }
    virtual ~CMemBuffBase() { std::free(m_data); }
    CMemBuffBase(const CMemBuffBase&) = delete;
    CMemBuffBase& operator=(const CMemBuffBase&) = delete;

    // count > 0: the buffer holds count elements, the first min(old, new) kept. On an
    // allocation failure the buffer is empty. count <= 0 keeps the memory and holds none.
    virtual void SetSize(int32_t count)
    {
        if (count <= 0) {
            m_count = 0; // a negative count is no count; GetByteSize must never go below 0
            return;
        }
        if (static_cast<size_t>(count) > m_capacity) {
            void* grown = std::realloc(m_data, static_cast<size_t>(count) * sizeof(T));
            if (grown == nullptr) {
                Free();
                return;
            }
            m_data = static_cast<T*>(grown);
            m_capacity = static_cast<size_t>(count);
        }
        m_count = count;
    }
    virtual T* GetBuffer(int32_t count)
    {
        if (m_count < count) {
            SetSize(count);
        }
        return m_data;
    }
    virtual bool FillAll(uint8_t value) { return Fill(value, m_count); }
    // Sets the bytes of the first count elements; false (nothing changed) beyond the count.
    virtual bool Fill(uint8_t value, int32_t count)
    {
        if (m_data == nullptr || count < 0 || m_count < count) {
            return false;
        }
        std::memset(m_data, value, static_cast<size_t>(count) * sizeof(T));
        return true;
    }
    virtual bool CopyBuffer(const CMemBuffBase& other) { return CopyData(other.m_data, other.GetCount()); }
    // Copies count elements to the start; false (nothing changed) beyond the count.
    virtual bool CopyData(const T* source, int32_t count)
    {
        if (m_data == nullptr || count < 0 || m_count < count || (count > 0 && source == nullptr)) {
            return false;
        }
        if (count > 0) {
            std::memmove(m_data, source, static_cast<size_t>(count) * sizeof(T));
        }
        return true;
    }
    virtual int32_t GetCount() const { return m_count; }
    virtual int64_t GetByteSize() const { return static_cast<int64_t>(m_count) * static_cast<int64_t>(sizeof(T)); }
    virtual void Free()
    {
        std::free(m_data);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

private:
    T* m_data = nullptr;
    int32_t m_count = 0;
    size_t m_capacity = 0;
};

// Owns one object, destroyed through its virtual destructor.
template <class T>
class CMemBuffClassBase {
public:
    CMemBuffClassBase() = default;
    virtual ~CMemBuffClassBase() { DeleteObject(); }
    CMemBuffClassBase(const CMemBuffClassBase&) = delete;
    CMemBuffClassBase& operator=(const CMemBuffClassBase&) = delete;

    virtual void Release() { DeleteObject(); }
    // Attaching the object already held keeps it (releasing it first would leave a
    // dangling pointer).
    virtual void Attach(T* object)
    {
        if (object == m_object) {
            return;
        }
        Release();
        m_object = object;
    }
    T* Get() const { return m_object; }
    T* operator->() const
    {
        assert(m_object != nullptr);
        return m_object;
    }
    T& operator*() const
    {
        assert(m_object != nullptr);
        return *m_object;
    }

protected:
    T* m_object = nullptr;

private:
    void DeleteObject()
    {
        delete m_object;
        m_object = nullptr;
    }
};

// Owns one object that it creates itself, default-constructed; Get is null only when that
// allocation failed.
template <class T>
class CMemBuffClassBaseConst : public CMemBuffClassBase<T> {
public:
    CMemBuffClassBaseConst() { this->m_object = new (std::nothrow) T(); }
};

// Owns an array of default-constructed objects made by Create.
template <class T>
class CMemBuffClassArrayBase : public CMemBuffClassBase<T> {
public:
    CMemBuffClassArrayBase() = default;
    ~CMemBuffClassArrayBase() override { DeleteArray(); }

    void Release() override { DeleteArray(); }
    // Takes an array made by new T[1].
    void Attach(T* object) override { Attach(object, object != nullptr ? 1 : 0); }
    // Takes an array made by new T[count].
    void Attach(T* array, int32_t count)
    {
        if (array != nullptr && array == this->m_object) {
            m_count = count;
            return;
        }
        DeleteArray();
        this->m_object = array;
        m_count = array != nullptr ? count : 0;
    }
    // count default-constructed elements; count <= 0 or a failed allocation leaves none.
    void Create(int32_t count)
    {
        DeleteArray();
        if (count <= 0) {
            return;
        }
        Attach(new (std::nothrow) T[static_cast<size_t>(count)], count);
    }
    int32_t GetCount() const { return m_count; }
    T& operator[](int32_t index) const
    {
        assert(index >= 0 && index < m_count);
        return this->m_object[index];
    }

private:
    void DeleteArray()
    {
        delete[] this->m_object;
        this->m_object = nullptr;
        m_count = 0;
    }

    int32_t m_count = 0;
};

} // namespace clipwerk::media
