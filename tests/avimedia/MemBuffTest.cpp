#include "avi/MemBuff.h"

#include <gtest/gtest.h>

using namespace clipwerk::media;

namespace {

struct Counted {
    static inline int alive = 0;
    static inline int made = 0;
    Counted()
    {
        ++alive;
        ++made;
    }
    virtual ~Counted() { --alive; }
};

struct DerivedCounted : Counted {
    static inline int destroyed = 0;
    ~DerivedCounted() override { ++destroyed; }
};

} // namespace

TEST(MemBuff, GrowsKeepingContentsAndShrinksWithoutFreeing)
{
    CMemBuffBase<unsigned char> buffer(4);
    ASSERT_EQ(buffer.GetCount(), 4);
    ASSERT_TRUE(buffer.CopyData(reinterpret_cast<const unsigned char*>("abcd"), 4));
    buffer.SetSize(1 << 20);
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 4), "abcd");
    buffer.SetSize(2);
    EXPECT_EQ(buffer.GetCount(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 2), "ab");

    // SetSize(0) holds no elements but keeps the memory; Free gives it back.
    buffer.SetSize(0);
    EXPECT_EQ(buffer.GetByteSize(), 0);
    EXPECT_NE(buffer.GetData(), nullptr);
    buffer.SetSize(-5);
    EXPECT_EQ(buffer.GetCount(), 0) << "a negative size holds nothing";
    buffer.Free();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCount(), 0);

    // GetBuffer grows only when asked for more than it holds.
    unsigned char* p = buffer.GetBuffer(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(buffer.GetCount(), 10);
    EXPECT_EQ(buffer.GetBuffer(5), p);
    EXPECT_EQ(buffer.GetCount(), 10);

    CMemBuffBase<wchar_t> wide(3);
    EXPECT_EQ(wide.GetByteSize(), static_cast<int64_t>(3 * sizeof(wchar_t)));
    CMemBuffBase<unsigned char> none(0);
    EXPECT_EQ(none.GetData(), nullptr);
}

TEST(MemBuff, FillAndCopyRefuseMoreThanTheBufferHolds)
{
    CMemBuffBase<unsigned char> buffer(4);
    ASSERT_TRUE(buffer.FillAll('x'));
    EXPECT_FALSE(buffer.Fill('y', 5));
    EXPECT_FALSE(buffer.CopyData(reinterpret_cast<const unsigned char*>("12345"), 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 4), "xxxx");
    EXPECT_TRUE(buffer.Fill('z', 2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 4), "zzxx");

    CMemBuffBase<unsigned char> other(3);
    other.FillAll('o');
    EXPECT_TRUE(buffer.CopyBuffer(other));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 4), "ooox");
    EXPECT_FALSE(other.CopyBuffer(buffer)) << "four into three";

    CMemBuffBase<unsigned char> empty;
    EXPECT_FALSE(empty.FillAll(0));
    EXPECT_FALSE(empty.CopyData(nullptr, 0));

    CMemBuffBase<wchar_t> wide(2);
    ASSERT_TRUE(wide.Fill(0xFF, 2));
    EXPECT_EQ(static_cast<uint32_t>(wide.GetData()[1]), 0xFFFFFFFFu >> (32 - 8 * sizeof(wchar_t)));
}

TEST(MemBuff, OwningPointersDestroyWhatTheyHold)
{
    Counted::alive = 0;
    DerivedCounted::destroyed = 0;
    {
        CMemBuffClassBase<Counted> holder;
        EXPECT_EQ(holder.Get(), nullptr);
        holder.Attach(new DerivedCounted);
        holder.Attach(new DerivedCounted); // the first one goes
        EXPECT_EQ(DerivedCounted::destroyed, 1) << "destroyed through the virtual destructor";
        EXPECT_EQ(Counted::alive, 1);
        holder.Release();
        EXPECT_EQ(holder.Get(), nullptr);
        EXPECT_EQ(Counted::alive, 0);
        holder.Attach(new DerivedCounted);
        holder.Attach(holder.Get()); // keeps it
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(DerivedCounted::destroyed, 3);

    {
        CMemBuffClassBaseConst<Counted> made;
        ASSERT_NE(made.Get(), nullptr);
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(MemBuff, ArrayHolderCreatesDefaultElements)
{
    Counted::alive = 0;
    Counted::made = 0;
    CMemBuffClassArrayBase<Counted> array;
    array.Create(0);
    EXPECT_EQ(array.Get(), nullptr);
    EXPECT_EQ(array.GetCount(), 0);
    array.Create(25);
    ASSERT_NE(array.Get(), nullptr);
    EXPECT_EQ(array.GetCount(), 25);
    EXPECT_EQ(Counted::alive, 25);
    EXPECT_EQ(&array[24], array.Get() + 24);
    array.Create(3); // the 25 go first
    EXPECT_EQ(Counted::alive, 3);
    EXPECT_EQ(Counted::made, 28);
    array.Release();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(array.GetCount(), 0);
    array.Create(2);
    {
        CMemBuffClassArrayBase<Counted> scoped;
        scoped.Create(4);
        EXPECT_EQ(Counted::alive, 6);
    }
    EXPECT_EQ(Counted::alive, 2);
}
