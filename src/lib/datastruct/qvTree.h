#pragma once
// An ordered tree whose nodes never move: configuration models keep iterators to statements in
// their indexes across edits, so nodes live in a list that owns them and are linked, besides
// parent and children, into one chain in document order (a node, its subtree, then what follows
// the subtree). Sibling steps follow that chain instead of searching the parent's children.

#include "foundation/qvLog.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <stdexcept>
#include <utility>
#include <vector>

template <typename T>
class qvTree {
public:
    struct Node {
        explicit Node(const T& inValue) : value(inValue) {}
        T value;
        std::vector<Node*> itsChildren;
        Node* itsParent = nullptr;
        Node* itsPrev = nullptr;
        Node* itsNext = nullptr;
        // The node's own entry in the storage, so that erasing it needs no search.
        typename std::list<Node>::iterator itsStorage;
    };

    class iterator {
    public:
        iterator() = default;
        // A position in no node of the tree: invalid.
        explicit iterator(const qvTree& inTree) : itsTree(const_cast<qvTree*>(&inTree)) { QV_ASSERT(!valid()); }
        iterator(qvTree* inTree, Node* inNode) : itsTree(inTree), itsNode(inNode) {}

        bool valid() const { return itsNode != nullptr; }
        qvTree& tree() const {
            QV_ASSERT_AS(itsTree, "itsTree");
            if (!itsTree) throw std::out_of_range("Dereferenced invalid tree iterator");
            return *itsTree;
        }
        T& operator*() const { return node()->value; }
        T* operator->() const { return &node()->value; }
        Node* node() const {
            if (!itsNode) {
                QV_ASSERT(false);
                throw std::out_of_range("Dereferenced invalid tree iterator");
            }
            return itsNode;
        }
        Node* rawNode() const { return itsNode; }
        // The parent's position; invalid for the root.
        iterator parent() const { return iterator(itsTree, node()->itsParent); }
        // The next node in document order; invalid after the last.
        iterator nextInOrder() const { return iterator(itsTree, node()->itsNext); }
        iterator& operator++() {
            itsNode = node()->itsNext;
            return *this;
        }
        iterator firstChild() const {
            Node* theNode = node();
            return iterator(itsTree, theNode->itsChildren.empty() ? nullptr : theNode->itsChildren.front());
        }
        bool hasChildren() const { return !node()->itsChildren.empty(); }
        // The first node after the last descendant; invalid for a node without children, and
        // when nothing follows the subtree. A descendant walk runs from firstChild to here.
        iterator subtreeEnd() const {
            Node* theNode = node();
            if (theNode->itsChildren.empty()) return iterator(itsTree, nullptr);
            return iterator(itsTree, lastDescendant(theNode)->itsNext);
        }

        friend bool operator==(const iterator& inA, const iterator& inB) {
            return inA.itsNode == inB.itsNode && (inA.itsNode != nullptr || inA.itsTree == inB.itsTree);
        }

        qvTree* itsTree = nullptr;
        Node* itsNode = nullptr;
    };

    qvTree() = default;
    qvTree(const qvTree& inOther) { copyFrom(inOther); }
    qvTree& operator=(const qvTree& inOther) {
        if (this != &inOther) {
            clear();
            copyFrom(inOther);
        }
        return *this;
    }
    // The nodes move as a whole and keep their addresses.
    qvTree(qvTree&& inOther) noexcept
        : itsRoots(std::move(inOther.itsRoots)), itsNodeStorage(std::move(inOther.itsNodeStorage)) {
        inOther.itsRoots.clear();
    }
    qvTree& operator=(qvTree&& inOther) noexcept {
        if (this != &inOther) {
            clear();
            itsRoots = std::move(inOther.itsRoots);
            itsNodeStorage = std::move(inOther.itsNodeStorage);
            inOther.itsRoots.clear();
        }
        return *this;
    }
    ~qvTree() { clear(); }

    void swap(qvTree& inOther) noexcept {
        itsRoots.swap(inOther.itsRoots);
        itsNodeStorage.swap(inOther.itsNodeStorage);
    }

    bool empty() const { return itsNodeStorage.empty(); }
    std::size_t size() const { return itsNodeStorage.size(); }

    iterator root() { return iterator(this, itsRoots.empty() ? nullptr : itsRoots.front()); }
    iterator root() const { return const_cast<qvTree*>(this)->root(); }

    iterator setRoot(const T& inValue) { return insertRoot(inValue); }
    iterator insertRoot(const T& inValue) {
        QV_ASSERT(empty());
        Node* theNode = newNode(inValue);
        itsRoots.push_back(theNode);
        return iterator(this, theNode);
    }

    iterator appendChild(const iterator& inParent, const T& inValue) {
        QV_ASSERT(!empty());
        QV_ASSERT_AS(&inParent.tree() == this, "&inParent.tree() == this");
        Node* theParent = inParent.node();
        Node* thePrev = lastDescendant(theParent);
        Node* theNext = thePrev->itsNext;
        QV_ASSERT_AS(thePrev && (thePrev->itsNext == theNext), "prev && (prev->itsNext == next)");
        QV_ASSERT_AS(!theNext || (theNext->itsPrev == thePrev), "!next || (next->itsPrev == prev)");
        Node* theNode = newNode(inValue);
        theNode->itsParent = theParent;
        theNode->itsPrev = thePrev;
        theNode->itsNext = theNext;
        theParent->itsChildren.push_back(theNode);
        thePrev->itsNext = theNode;
        if (theNext) theNext->itsPrev = theNode;
        return iterator(this, theNode);
    }

    // n copies in a row; the iterator of the first (invalid for none).
    iterator appendChild(const iterator& inParent, std::size_t inCount, const T& inValue) {
        iterator theFirst(*this);
        for (std::size_t i = 0; i < inCount; ++i) {
            iterator theNew = appendChild(inParent, inValue);
            if (i == 0) theFirst = theNew;
        }
        return theFirst;
    }

    iterator insertBefore(const iterator& inBefore, const T& inValue) {
        if (!inBefore.valid()) return iterator(*this);
        QV_ASSERT(!empty());
        Node* theSibling = inBefore.itsNode;
        std::vector<Node*>& theSlots = theSibling->itsParent ? theSibling->itsParent->itsChildren : itsRoots;
        auto theSlot = theSlots.begin();
        while (theSlot != theSlots.end() && *theSlot != theSibling) ++theSlot;
        QV_ASSERT_AS(theSlot != theSlots.end() && *theSlot == inBefore.itsNode, "*startIter == inBefore.itsNode");
        if (theSlot == theSlots.end()) return iterator(*this);
        theSlot = theSlots.insert(theSlot, nullptr);
        QV_ASSERT_AS(!*theSlot, "!*curIter");
        Node* thePrev = theSibling->itsPrev;
        Node* theNext = theSibling;
        QV_ASSERT_AS(thePrev && (thePrev->itsNext == theNext), "prev && (prev->itsNext == next)");
        QV_ASSERT_AS(theNext && (theNext->itsPrev == thePrev), "next && (next->itsPrev == prev)");
        Node* theNode = newNode(inValue);
        theNode->itsParent = theSibling->itsParent;
        theNode->itsPrev = thePrev;
        theNode->itsNext = theNext;
        *theSlot = theNode;
        if (thePrev) thePrev->itsNext = theNode;
        theNext->itsPrev = theNode;
        return iterator(this, theNode);
    }

    // The new node is the sibling right behind the given one, after that one's subtree.
    iterator insertAfter(const iterator& inAfter, const T& inValue) {
        if (!inAfter.valid()) return iterator(*this);
        QV_ASSERT(!empty());
        Node* theSibling = inAfter.itsNode;
        std::vector<Node*>& theSlots = theSibling->itsParent ? theSibling->itsParent->itsChildren : itsRoots;
        auto theSlot = theSlots.begin();
        while (theSlot != theSlots.end() && *theSlot != theSibling) ++theSlot;
        QV_ASSERT_AS(theSlot != theSlots.end(), "*startIter == inAfter.itsNode");
        if (theSlot == theSlots.end()) return iterator(*this);
        theSlot = theSlots.insert(std::next(theSlot), nullptr);
        Node* thePrev = lastDescendant(theSibling);
        Node* theNext = thePrev->itsNext;
        QV_ASSERT_AS(!theNext || (theNext->itsPrev == thePrev), "!next || (next->itsPrev == prev)");
        Node* theNode = newNode(inValue);
        theNode->itsParent = theSibling->itsParent;
        theNode->itsPrev = thePrev;
        theNode->itsNext = theNext;
        *theSlot = theNode;
        thePrev->itsNext = theNode;
        if (theNext) theNext->itsPrev = theNode;
        return iterator(this, theNode);
    }

    // The node with its subtree becomes the new parent's last child. The root, and a parent
    // inside the node's own subtree, are refused before anything changes.
    iterator move(const iterator& inIter, const iterator& inNewParent) {
        QV_ASSERT_AS(&inIter.tree() == this, "&inIter.tree() == this");
        QV_ASSERT_AS(&inNewParent.tree() == this, "&inNewParentIter.tree() == this");
        Node* theNode = inIter.node();
        Node* theParent = inNewParent.node();
        if (!theNode->itsParent) throw std::out_of_range("Moving root node");
        for (Node* theUp = theParent; theUp; theUp = theUp->itsParent)
            if (theUp == theNode) throw std::out_of_range("Moving node underneath itself");
        std::vector<Node*>& theOldSlots = theNode->itsParent->itsChildren;
        auto theSlot = std::find(theOldSlots.begin(), theOldSlots.end(), theNode);
        QV_ASSERT_AS(theSlot != theOldSlots.end(), "*oldChildIter == inIter.itsNode");
        if (theSlot != theOldSlots.end()) theOldSlots.erase(theSlot);
        Node* theLast = lastDescendant(theNode);
        Node* theAfter = theLast->itsNext;
        Node* theBefore = theNode->itsPrev;
        // Found with the node already out of the old parent's children: the target never lies
        // inside the block that moves.
        Node* theTarget = lastDescendant(theParent);
        if (theTarget != theBefore) {
            if (theBefore) theBefore->itsNext = theAfter;
            if (theAfter) theAfter->itsPrev = theBefore;
            Node* theFollowing = theTarget->itsNext;
            theTarget->itsNext = theNode;
            theNode->itsPrev = theTarget;
            theLast->itsNext = theFollowing;
            if (theFollowing) theFollowing->itsPrev = theLast;
        }
        theNode->itsParent = theParent;
        theParent->itsChildren.push_back(theNode);
        return iterator(this, theNode);
    }

    // Removes the node with its subtree; the position of what followed the subtree. Linear in
    // the size of the subtree plus the node's siblings.
    iterator erase(const iterator& inIter) {
        QV_ASSERT(!empty());
        QV_ASSERT_AS(&inIter.tree() == this, "&inIter.tree() == this");
        Node* theNode = inIter.node();
        std::vector<Node*>& theSlots = theNode->itsParent ? theNode->itsParent->itsChildren : itsRoots;
        auto theSlot = std::find(theSlots.begin(), theSlots.end(), theNode);
        QV_ASSERT_AS(theSlot != theSlots.end() && *theSlot == inIter.itsNode, "*childIter == inIter.itsNode");
        if (theSlot != theSlots.end()) theSlots.erase(theSlot);
        Node* theLast = lastDescendant(theNode);
        Node* theResult = theLast->itsNext;
        if (theResult) theResult->itsPrev = theNode->itsPrev;
        if (theNode->itsPrev) theNode->itsPrev->itsNext = theResult;
        // The block is one run of the document order: its nodes go in one pass.
        for (Node* theGone = theNode; theGone;) {
            Node* theFollowing = theGone == theLast ? nullptr : theGone->itsNext;
            itsNodeStorage.erase(theGone->itsStorage);
            theGone = theFollowing;
        }
        return iterator(this, theResult);
    }

    iterator firstChild(const iterator& inIter) const {
        Node* theNode = inIter.node();
        return iterator(inIter.itsTree, theNode->itsChildren.empty() ? nullptr : theNode->itsChildren.front());
    }

    iterator nextSibling(const iterator& inIter) const {
        Node* theNode = inIter.node();
        Node* theAfter = lastDescendant(theNode)->itsNext;
        return iterator(inIter.itsTree, theAfter && theAfter->itsParent == theNode->itsParent && theNode->itsParent
                                            ? theAfter
                                            : nullptr);
    }

    // Deep copies of the source's children, in order, below the destination (any tree).
    template <typename Tree>
    static void copyChildren(const iterator& inSource, Tree& ioTree, const typename Tree::iterator& inDestination) {
        for (Node* theChild : inSource.node()->itsChildren) {
            auto theCopy = ioTree.appendChild(inDestination, theChild->value);
            copyChildren(iterator(inSource.itsTree, theChild), ioTree, theCopy);
        }
    }
    void copyChildren(const iterator& inSource, const iterator& inDestination) {
        copyChildren(inSource, inDestination.tree(), inDestination);
    }

    void clear() {
        itsRoots.clear();
        itsNodeStorage.clear();
    }

    // The node after which a new last child of the node goes in document order.
    static Node* lastDescendant(Node* inNode) {
        while (!inNode->itsChildren.empty()) inNode = inNode->itsChildren.back();
        return inNode;
    }

    std::vector<Node*> itsRoots;
    std::list<Node> itsNodeStorage;

private:
    Node* newNode(const T& inValue) {
        itsNodeStorage.emplace_back(inValue);
        auto theEntry = std::prev(itsNodeStorage.end());
        theEntry->itsStorage = theEntry;
        return &*theEntry;
    }

    void copyFrom(const qvTree& inOther) {
        if (inOther.itsRoots.empty()) return;
        iterator theRoot = insertRoot(inOther.itsRoots.front()->value);
        copyChildren(inOther.root(), *this, theRoot);
    }
};
