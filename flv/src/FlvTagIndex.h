#pragma once

#include "FlvTag.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

class CFlvReadStream;

// The index of a file's tags, and after a join also of the tags of the files it took them
// from: blocks of up to 4096 entries, each block from one source file, which it names. A tag
// is named by a 32-bit number, its block and its place in it, so that the lists of tags
// hold 4 bytes a tag. Entries keep their addresses while the index grows.
class CFlvTagStore {
public:
    using Ref = uint32_t;
    static constexpr unsigned kPlaceBits = 12;
    static constexpr uint32_t kBlockTags = uint32_t{1} << kPlaceBits;
    // One block number fewer than 32 bits allow, so that kNoTag names no tag.
    static constexpr size_t kMaxBlocks = (size_t{1} << (32 - kPlaceBits)) - 1;
    static constexpr Ref kNoTag = 0xFFFFFFFFu;

    CFlvTag& operator[](Ref ref) { return m_blocks[ref >> kPlaceBits].tags[ref & (kBlockTags - 1)]; }
    const CFlvTag& operator[](Ref ref) const { return m_blocks[ref >> kPlaceBits].tags[ref & (kBlockTags - 1)]; }
    // The file that the tag's bytes are copied from.
    CFlvReadStream* SourceOf(Ref ref) const { return m_blocks[ref >> kPlaceBits].source; }

    // Appends a tag read from source; false when the index has no number left for it.
    bool Append(const CFlvTag& tag, CFlvReadStream* source, Ref& ref)
    {
        if (m_blocks.empty() || m_blocks.back().source != source || m_blocks.back().tags.size() == kBlockTags) {
            if (m_blocks.size() == kMaxBlocks) {
                return false;
            }
            Block& block = m_blocks.emplace_back();
            block.source = source;
            // A file's first block grows with it (a small file stays small); later ones are
            // filled whole.
            if (m_blocks.size() > 1 && m_blocks[m_blocks.size() - 2].source == source) {
                block.tags.reserve(kBlockTags);
            }
        }
        Block& block = m_blocks.back();
        ref = static_cast<Ref>(((m_blocks.size() - 1) << kPlaceBits) | block.tags.size());
        block.tags.push_back(tag);
        return true;
    }
    // Gives back the room that the last block reserved beyond its tags.
    void ShrinkLast()
    {
        if (!m_blocks.empty()) {
            m_blocks.back().tags.shrink_to_fit();
        }
    }
    // Appends the numbers of all tags, in the order they were appended.
    void AllRefs(std::vector<Ref>& refs) const
    {
        size_t n = refs.size();
        for (const Block& block : m_blocks) {
            n += block.tags.size();
        }
        refs.reserve(n);
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            for (size_t i = 0; i < m_blocks[b].tags.size(); ++i) {
                refs.push_back(static_cast<Ref>((b << kPlaceBits) | i));
            }
        }
    }
    // Whether the tags of other that refs name fit behind these (see Take).
    bool CanTake(const CFlvTagStore& other, const std::vector<Ref>& refs) const
    {
        return m_blocks.size() + BlocksToTake(other, refs) <= kMaxBlocks;
    }
    // Takes the tags of other that refs name; refs become numbers of this index. Other is
    // left empty: its blocks move over whole, or, when refs name less than a quarter of its
    // tags (a cut), only the named tags are copied and the rest is given back. For this
    // index itself the blocks are copied. CanTake must hold.
    void Take(CFlvTagStore& other, std::vector<Ref>& refs)
    {
        const auto offset = static_cast<Ref>(m_blocks.size() << kPlaceBits);
        if (&other == this) {
            const size_t n = m_blocks.size();
            m_blocks.reserve(2 * n);
            for (size_t b = 0; b < n; ++b) {
                m_blocks.push_back(m_blocks[b]);
            }
        } else if (Compacts(other, refs)) {
            for (Ref& ref : refs) {
                Append(other[ref], other.SourceOf(ref), ref);
            }
            ShrinkLast();
            other.Clear();
            return;
        } else {
            m_blocks.reserve(m_blocks.size() + other.m_blocks.size());
            for (Block& block : other.m_blocks) {
                m_blocks.push_back(std::move(block));
            }
            other.Clear();
        }
        for (Ref& ref : refs) {
            ref += offset;
        }
    }
    // Calls visit(source) for the source of every block.
    template <typename Visit>
    void ForEachSource(Visit&& visit) const
    {
        for (const Block& block : m_blocks) {
            visit(block.source);
        }
    }
    void Clear() { std::vector<Block>().swap(m_blocks); }
    // Keeps only the tags that refs name, when they are less than a quarter of the index
    // (what a short cut of a long file keeps); refs become their new numbers.
    void Compact(std::vector<Ref>& refs)
    {
        CFlvTagStore kept;
        if (kept.Compacts(*this, refs) && kept.CanTake(*this, refs)) {
            kept.Take(*this, refs);
            m_blocks = std::move(kept.m_blocks);
        }
    }

private:
    struct Block {
        std::vector<CFlvTag> tags;
        CFlvReadStream* source = nullptr; // borrowed: the file that loaded the tags keeps it
    };
    std::vector<Block> m_blocks;

    size_t Count() const
    {
        size_t n = 0;
        for (const Block& block : m_blocks) {
            n += block.tags.size();
        }
        return n;
    }
    bool Compacts(const CFlvTagStore& other, const std::vector<Ref>& refs) const
    {
        return &other != this && 4 * refs.size() < other.Count();
    }
    // The blocks that Take adds: as Append would open them for the copied tags.
    size_t BlocksToTake(const CFlvTagStore& other, const std::vector<Ref>& refs) const
    {
        if (!Compacts(other, refs)) {
            return other.m_blocks.size();
        }
        size_t blocks = 0;
        const CFlvReadStream* source = m_blocks.empty() ? nullptr : m_blocks.back().source;
        size_t filled = m_blocks.empty() ? kBlockTags : m_blocks.back().tags.size();
        for (Ref ref : refs) {
            if (other.SourceOf(ref) != source || filled == kBlockTags) {
                ++blocks;
                source = other.SourceOf(ref);
                filled = 0;
            }
            ++filled;
        }
        return blocks;
    }
};

// An ordered list of tags of a store, by their numbers; reads like a list of tag pointers.
class CFlvTagList {
public:
    using Ref = CFlvTagStore::Ref;

    explicit CFlvTagList(CFlvTagStore& store) : m_store(&store) {}
    CFlvTagList(const CFlvTagList&) = delete;
    CFlvTagList& operator=(const CFlvTagList&) = delete;

    size_t size() const { return m_refs.size(); }
    bool empty() const { return m_refs.empty(); }
    CFlvTag* operator[](size_t i) const { return &(*m_store)[m_refs[i]]; }
    CFlvTag* front() const { return (*this)[0]; }
    CFlvTag* back() const { return (*this)[m_refs.size() - 1]; }
    Ref RefAt(size_t i) const { return m_refs[i]; }
    CFlvReadStream* SourceAt(size_t i) const { return m_store->SourceOf(m_refs[i]); }
    const CFlvTagStore& Store() const { return *m_store; }

    void push_back(Ref ref) { m_refs.push_back(ref); }
    // Room for n numbers in all; a list that keeps growing (a join of many files) grows by
    // half at least, so that appending stays linear.
    void Reserve(size_t n)
    {
        if (n > m_refs.capacity()) {
            m_refs.reserve(std::max(n, m_refs.capacity() + m_refs.capacity() / 2));
        }
    }
    // Gives back the memory of the list (it is empty afterwards).
    void Free() { std::vector<Ref>().swap(m_refs); }
    std::vector<Ref>& Refs() { return m_refs; }
    const std::vector<Ref>& Refs() const { return m_refs; }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CFlvTag*;
        using difference_type = std::ptrdiff_t;
        using pointer = CFlvTag* const*;
        using reference = CFlvTag*;

        iterator() = default;
        iterator(const CFlvTagList* list, size_t i) : m_list(list), m_i(i) {}
        CFlvTag* operator*() const { return (*m_list)[m_i]; }
        iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++m_i;
            return before;
        }
        bool operator==(const iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const iterator& o) const { return m_i != o.m_i; }

    private:
        const CFlvTagList* m_list = nullptr;
        size_t m_i = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, m_refs.size()); }

private:
    CFlvTagStore* m_store;
    std::vector<Ref> m_refs;
};
