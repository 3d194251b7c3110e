/*
 * Tests for the collection classes: string and pointer maps, doubly linked string and pointer
 * lists addressed by POSITION handles, and growable arrays of DWORDs, strings, pointers and bytes.
 * They check that iteration follows insertion order, that operator[] creates entries while Lookup
 * does not, and that the element just returned by an iteration step may be removed. They also
 * check that arguments referring into the container still read correctly while it changes, and
 * that misuse throws std::out_of_range. Two helpers walk a CStringList forward and backward with a
 * step limit and turn it into a plain vector for comparison.
 */
#include "platform/CByteArray.h"
#include "platform/CDWordArray.h"
#include "platform/CMapStringToPtr.h"
#include "platform/CMapStringToString.h"
#include "platform/CPtrArray.h"
#include "platform/CPtrList.h"
#include "platform/CStringArray.h"
#include "platform/CStringList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Loops over positions are bounded, so a broken link fails the test instead of hanging it.
std::vector<std::string> Items(const CStringList& list)
{
    std::vector<std::string> out;
    // One step more than the count lets a correct walk end on a null position while still ending a
    // walk that never reaches null.
    int guard = list.GetCount() + 1;
    for (POSITION pos = list.GetHeadPosition(); pos && guard-- > 0;)
        out.push_back(list.GetNext(pos).Str());
    return out;
}

std::vector<std::string> ItemsBackwards(const CStringList& list)
{
    std::vector<std::string> out;
    int guard = list.GetCount() + 1;
    // The same walk from the tail through GetPrev, so the backward links are checked apart from
    // the forward ones.
    for (POSITION pos = list.GetTailPosition(); pos && guard-- > 0;)
        out.push_back(list.GetPrev(pos).Str());
    return out;
}

using Strings = std::vector<std::string>;

TEST(CMapStringToString, IndexCreatesMissingKeysWithEmptyValues)
{
    CMapStringToString map;
    map["GameName"] = "Alpha";
    map["Body"] = "text";
    // Reading "Turn" and "ID" through operator[] leaves them in the map, empty.
    CString turn = map["Turn"];
    CString id = map["ID"];
    EXPECT_TRUE(turn.IsEmpty());
    EXPECT_TRUE(id.IsEmpty());
    // Two assignments plus two reads give four keys.
    EXPECT_EQ(map.GetCount(), 4);
    CString value("unchanged");
    EXPECT_TRUE(map.Lookup("Turn", value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_FALSE(map.Lookup("turn", value)); // keys are case-sensitive
    EXPECT_EQ(map.PLookup("Missing"), nullptr);
    EXPECT_EQ(map.GetCount(), 4); // Lookup and PLookup create nothing

    map.SetAt("Body", "new");
    EXPECT_EQ(map["Body"], "new");
    EXPECT_TRUE(map.RemoveKey("Body"));
    EXPECT_FALSE(map.RemoveKey("Body"));
    // Four keys minus "Body" leaves 3.
    EXPECT_EQ(map.GetSize(), 3);
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    // An empty map yields a null start position, so iteration loops do not run at all.
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(CMapStringToString, IterationVisitsEachKeyOnceInInsertionOrderWhileRemovingTheCurrentKey)
{
    CMapStringToString map;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        CString key;
        key.Format("k%03d", i);
        map[key] = key + "=v";
    }
    map["k005"] = "replaced"; // keeps its place

    std::vector<std::string> seen;
    POSITION pos = map.GetStartPosition();
    // GetNextAssoc moves pos on before handing back key, and the body removes that key on every
    // second step; the guard caps the loop at n+1 steps.
    for (int guard = n + 1; pos && guard > 0; --guard) {
        CString key, value;
        map.GetNextAssoc(pos, key, value);
        seen.push_back(key.Str());
        EXPECT_EQ(value, key == "k005" ? CString("replaced") : key + "=v");
        // Every second key seen (k001, k003, ...) is removed, leaving the 100 even-numbered keys.
        if (seen.size() % 2 == 0) {
            EXPECT_TRUE(map.RemoveKey(key)); // the key just returned
        }
    }
    ASSERT_EQ(seen.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
        char want[8];
        std::snprintf(want, sizeof want, "k%03d", i);
        // Keys come back in insertion order, k000 to k199, not in any hash order.
        EXPECT_EQ(seen[size_t(i)], want);
    }
    EXPECT_EQ(map.GetCount(), n / 2);

    // Removing everything while iterating empties the map and still visits every key once.
    int visits = 0;
    // visits <= n bounds this loop the same way the guard bounded the first.
    for (pos = map.GetStartPosition(); pos && visits <= n;) {
        CString key, value;
        map.GetNextAssoc(pos, key, value);
        map.RemoveKey(key);
        ++visits;
    }
    // Only the 100 keys left by the first pass remain to visit.
    EXPECT_EQ(visits, n / 2);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(CMapStringToString, KeysWithZeroBytesAreDistinct)
{
    CMapStringToString map;
    map[CString("a\0b", 3)] = "1";
    map[CString("a\0c", 3)] = "2";
    map["a"] = "3";
    // The zero byte is part of the key, so "a\0b", "a\0c" and "a" are three separate keys.
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map[CString("a\0c", 3)], "2");
}

TEST(CMapStringToPtr, StoresPointersWithoutOwningThem)
{
    int a = 1, b = 2;
    CMapStringToPtr map;
    // The map holds addresses of locals; being declared after a and b, it is destroyed before
    // them.
    map["a"] = &a;
    map.SetAt("b", &b);
    void* p = nullptr;
    EXPECT_TRUE(map.Lookup("b", p));
    EXPECT_EQ(p, &b);
    // Reading a missing key through operator[] inserts it with a null value, so the count becomes
    // 3.
    EXPECT_EQ(map["missing"], nullptr);
    EXPECT_EQ(map.GetCount(), 3);
    POSITION pos = map.GetStartPosition();
    CString key;
    // The first entry is "a" because iteration follows insertion order.
    map.GetNextAssoc(pos, key, p);
    EXPECT_EQ(key, "a");
    EXPECT_EQ(p, &a);
}

TEST(CStringList, InsertAndRemoveAtPositions)
{
    CStringList list;
    POSITION b = list.AddTail("b");
    list.AddHead("a");
    POSITION d = list.AddTail("d");
    // The position returned for "b" is still valid after more nodes were added, so "c" goes
    // between "b" and "d".
    list.InsertAfter(b, "c");
    // Inserting before the head makes "0" the new head.
    list.InsertBefore(list.GetHeadPosition(), "0");
    list.InsertAfter(d, "e");
    EXPECT_EQ(Items(list), (Strings{"0", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(ItemsBackwards(list), (Strings{"e", "d", "c", "b", "a", "0"}));

    // After RemoveAt(b), the position d still addresses its node, so SetAt changes "d" to "D".
    list.RemoveAt(b);
    list.SetAt(d, "D");
    EXPECT_EQ(list.RemoveHead(), "0");
    EXPECT_EQ(list.RemoveTail(), "e");
    EXPECT_EQ(Items(list), (Strings{"a", "c", "D"}));
    EXPECT_EQ(list.GetHead(), "a");
    EXPECT_EQ(list.GetTail(), "D");
    EXPECT_EQ(list.GetCount(), 3);

    // FindIndex counts from 0 at the head; an index equal to the count, or a negative one, yields
    // null.
    EXPECT_EQ(list.GetAt(list.FindIndex(1)), "c");
    EXPECT_EQ(list.FindIndex(3), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);

    // Null positions insert at the ends.
    list.InsertBefore(nullptr, "first");
    list.InsertAfter(nullptr, "last");
    EXPECT_EQ(Items(list), (Strings{"first", "a", "c", "D", "last"}));
}

TEST(CStringList, RemovingTheElementJustReturnedByGetNextIsSafe)
{
    CStringList list;
    for (const char* s : {"keep", "drop", "drop", "keep", "drop"})
        list.AddTail(s);
    int guard = list.GetCount() + 1;
    // GetNext moves pos to the following node before the current one can be removed, so saving
    // current first lets the loop delete it and continue.
    for (POSITION pos = list.GetHeadPosition(); pos && guard-- > 0;) {
        POSITION current = pos;
        if (list.GetNext(pos) == "drop")
            list.RemoveAt(current);
    }
    EXPECT_EQ(Items(list), (Strings{"keep", "keep"}));
}

TEST(CStringList, FindStartsAfterTheGivenPosition)
{
    CStringList list;
    list.AddTail("x");
    list.AddTail("y");
    list.AddTail("x");
    POSITION first = list.Find("x");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, list.GetHeadPosition());
    // With a start position, Find searches only the nodes after it, so passing the previous hit
    // finds the next one.
    POSITION second = list.Find("x", first);
    EXPECT_EQ(second, list.GetTailPosition());
    EXPECT_EQ(list.Find("x", second), nullptr);
    // Matching is case-sensitive.
    EXPECT_EQ(list.Find("X"), nullptr);
}

TEST(CStringList, AddTailOfAListCopiesItsElementsAlsoFromItself)
{
    CStringList a, b;
    a.AddTail("1");
    a.AddTail("2");
    b.AddTail("0");
    // Appending a list adds copies of its elements in order.
    b.AddTail(&a);
    EXPECT_EQ(Items(b), (Strings{"0", "1", "2"}));
    a.AddTail(&a); // must end: only the elements present at the start are copied
    EXPECT_EQ(Items(a), (Strings{"1", "2", "1", "2"}));
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(CStringList, MisuseThrowsInsteadOfCorruptingMemory)
{
    CStringList list;
    EXPECT_THROW(list.GetHead(), std::out_of_range);
    EXPECT_THROW(list.RemoveTail(), std::out_of_range);
    POSITION none = nullptr;
    // A null position given to GetNext throws as well.
    EXPECT_THROW(list.GetNext(none), std::out_of_range);
}

TEST(CPtrList, SameShapeWithPointers)
{
    int x = 0, y = 0;
    CPtrList list;
    list.AddTail(&x);
    list.AddHead(&y);
    EXPECT_EQ(list.GetHead(), &y);
    // Find compares pointer values, so &x is found at the tail after &y was added at the head.
    EXPECT_EQ(list.Find(&x), list.GetTailPosition());
    EXPECT_EQ(list.RemoveHead(), &y);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(CDWordArray, SetAtGrowFillsTheGapWithZeros)
{
    CDWordArray flags;
    // Growing to index 4 fills indexes 0 to 3 with zero.
    flags.SetAtGrow(4, 7);
    ASSERT_EQ(flags.GetSize(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(flags[i], 0u) << i;
    EXPECT_EQ(flags.GetAt(4), 7u);
    flags.SetSize(8);
    EXPECT_EQ(flags[7], 0u);
    flags.SetSize(2);
    // After shrinking to 2, the argument read from flags[0] must still be 0 when the array grows
    // to 4, giving 1 at index 3 and 0 at index 2.
    flags.SetAtGrow(3, flags[0] + 1); // an argument read from the array itself
    EXPECT_EQ(flags[2], 0u);
    EXPECT_EQ(flags[3], 1u);
}

TEST(CDWordArray, InsertRemoveAndBounds)
{
    CDWordArray a;
    EXPECT_EQ(a.Add(1), 0);
    EXPECT_EQ(a.Add(4), 1);
    a.InsertAt(1, 2, 2);  // 1 2 2 4
    a.InsertAt(6, 9);     // grows with zeros: 1 2 2 4 0 0 9
    a.RemoveAt(2);        // 1 2 4 0 0 9
    a.ElementAt(3) = 3;   // 1 2 4 3 0 9
    ASSERT_EQ(a.GetSize(), 6);
    EXPECT_EQ(std::vector<DWORD>(a.GetData(), a.GetData() + a.GetSize()), (std::vector<DWORD>{1, 2, 4, 3, 0, 9}));
    EXPECT_THROW(a.GetAt(6), std::out_of_range);
    EXPECT_THROW(a.SetAt(-1, 0), std::out_of_range);
    // Removing two elements from index 5 would need index 6 of a six-element array, so the call
    // throws.
    EXPECT_THROW(a.RemoveAt(5, 2), std::out_of_range);
    a.RemoveAll();
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(OtherArrays, GrowWithEmptyTextsNullPointersAndZeroBytes)
{
    CStringArray texts;
    texts.SetAtGrow(2, "c");
    EXPECT_TRUE(texts[0].IsEmpty());
    EXPECT_EQ(texts.GetAt(2), "c");
    // texts[2] refers into the array that InsertAt shifts; the inserted value must still be "c".
    texts.InsertAt(0, texts[2]); // an argument that refers into the array
    EXPECT_EQ(texts[0], "c");

    CPtrArray pointers;
    pointers.SetSize(3);
    // SetSize fills the new pointer slots with null.
    EXPECT_EQ(pointers[2], nullptr);

    CByteArray bytes;
    bytes.Add(0xFF);
    bytes.SetAtGrow(3, 0x10);
    EXPECT_EQ(bytes.GetSize(), 4);
    // The gap bytes created by SetAtGrow are zero.
    EXPECT_EQ(bytes.GetData()[1], 0);
    EXPECT_EQ(bytes.GetData()[3], 0x10);
}

} // namespace
