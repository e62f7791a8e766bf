#include "datastruct/qvTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Tree = qvTree<int>;

// Pre-order from the parent/child links alone.
void preOrder(Tree::Node* inNode, std::vector<Tree::Node*>& outNodes) {
    outNodes.push_back(inNode);
    for (Tree::Node* theChild : inNode->itsChildren) preOrder(theChild, outNodes);
}

// The itsNext walk equals pre-order, itsPrev mirrors it, and every stored node is visited.
void expectConsistent(Tree& inTree) {
    if (inTree.empty()) return;
    std::vector<Tree::Node*> theExpected;
    preOrder(inTree.root().node(), theExpected);
    std::vector<Tree::Node*> theWalk;
    Tree::Node* thePrev = nullptr;
    for (Tree::Node* theNode = inTree.root().node(); theNode; theNode = theNode->itsNext) {
        ASSERT_EQ(theNode->itsPrev, thePrev);
        theWalk.push_back(theNode);
        thePrev = theNode;
    }
    EXPECT_EQ(theWalk, theExpected);
    EXPECT_EQ(theWalk.size(), inTree.size());
}

std::vector<int> values(Tree& inTree) {
    std::vector<int> theValues;
    for (auto it = inTree.root(); it.valid(); it = it.nextInOrder()) theValues.push_back(*it);
    return theValues;
}

TEST(qvTree, RandomAppendsInsertsAndErasuresKeepDocumentOrder) {
    std::mt19937 theRandom(28);
    for (int theRound = 0; theRound < 20; ++theRound) {
        Tree theTree;
        std::vector<Tree::iterator> theNodes{theTree.insertRoot(0)};
        int theNext = 1;
        for (int theStep = 0; theStep < 300; ++theStep) {
            const std::size_t thePick = theRandom() % theNodes.size();
            const int theAction = static_cast<int>(theRandom() % 10);
            if (theAction < 5) {
                theNodes.push_back(theTree.appendChild(theNodes[thePick], theNext++));
            } else if (theAction < 8 && thePick != 0) {
                theNodes.push_back(theTree.insertBefore(theNodes[thePick], theNext++));
            } else if (thePick != 0) {
                theTree.erase(theNodes[thePick]);
                // Forget every position the erasure took with it.
                std::vector<Tree::iterator> theKept;
                std::vector<Tree::Node*> theLive;
                preOrder(theTree.root().node(), theLive);
                for (const auto& it : theNodes)
                    if (std::find(theLive.begin(), theLive.end(), it.rawNode()) != theLive.end()) theKept.push_back(it);
                theNodes.swap(theKept);
            }
            expectConsistent(theTree);
            if (HasFatalFailure()) return;
        }
        Tree theCopy(theTree);
        expectConsistent(theCopy);
        EXPECT_EQ(values(theCopy), values(theTree));
    }
}

TEST(qvTree, EdgesOfSubtrees) {
    Tree theTree;
    auto theRoot = theTree.insertRoot(0);
    auto a = theTree.appendChild(theRoot, 1);
    auto a1 = theTree.appendChild(a, 2);
    auto a1x = theTree.appendChild(a1, 3);
    auto b = theTree.appendChild(theRoot, 4);
    // Appending below a node whose last child has children goes after the deepest descendant.
    auto a2 = theTree.appendChild(a, 5);
    EXPECT_EQ(values(theTree), (std::vector<int>{0, 1, 2, 3, 5, 4}));
    // Inserting before a first child lands right after the parent.
    theTree.insertBefore(a1, 6);
    EXPECT_EQ(values(theTree), (std::vector<int>{0, 1, 6, 2, 3, 5, 4}));
    EXPECT_FALSE(theTree.nextSibling(a2).valid()) << "last child, although b follows in document order";
    EXPECT_FALSE(theTree.nextSibling(theRoot).valid());
    EXPECT_EQ(theTree.nextSibling(a).rawNode(), b.rawNode());
    EXPECT_FALSE(theTree.firstChild(a1x).valid());
    // Erasing the last subtree of a returns b, a sibling of its ancestor.
    EXPECT_EQ(theTree.erase(a2).rawNode(), b.rawNode());
    EXPECT_FALSE(theTree.erase(b).valid()) << "nothing follows the last node";
    expectConsistent(theTree);
    EXPECT_FALSE(theTree.insertBefore(Tree::iterator(theTree), 9).valid());
}

TEST(qvTree, EmptyTreesAndInvalidPositions) {
    Tree theTree;
    EXPECT_FALSE(theTree.root().valid());
    Tree theCopy(theTree);
    EXPECT_TRUE(theCopy.empty());
    Tree::iterator theInvalid(theTree);
    EXPECT_THROW((void)*theInvalid, std::out_of_range);
    EXPECT_THROW(theTree.firstChild(theInvalid), std::out_of_range);
    EXPECT_THROW(theTree.nextSibling(theInvalid), std::out_of_range);
    theTree.insertRoot(1);
    EXPECT_THROW(theTree.appendChild(theInvalid, 2), std::out_of_range);
    EXPECT_THROW(theTree.erase(theInvalid), std::out_of_range);
    try {
        (void)*theInvalid;
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Dereferenced invalid tree iterator");
    }
}

TEST(qvTree, MovedTreesKeepTheirNodes) {
    Tree theTree;
    auto theRoot = theTree.insertRoot(0);
    auto theChild = theTree.appendChild(theRoot, 1);
    Tree::Node* theAddress = theChild.rawNode();
    Tree theMoved(std::move(theTree));
    EXPECT_EQ(theMoved.firstChild(theMoved.root()).rawNode(), theAddress);
    theMoved.erase(Tree::iterator(&theMoved, theAddress));
    EXPECT_EQ(theMoved.size(), 1u);
}

}  // namespace

namespace {

// The reference: each value's parent and children, kept by plain vectors.
struct Model {
    std::map<int, int> itsParent;
    std::map<int, std::vector<int>> itsChildren;

    void add(int inValue, int inParent, std::size_t inSlot) {
        itsParent[inValue] = inParent;
        auto& theSiblings = itsChildren[inParent];
        theSiblings.insert(theSiblings.begin() + static_cast<std::ptrdiff_t>(inSlot), inValue);
    }
    std::size_t slotOf(int inValue) {
        auto& theSiblings = itsChildren[itsParent[inValue]];
        return static_cast<std::size_t>(std::find(theSiblings.begin(), theSiblings.end(), inValue) - theSiblings.begin());
    }
    void detach(int inValue) {
        auto& theSiblings = itsChildren[itsParent[inValue]];
        theSiblings.erase(theSiblings.begin() + static_cast<std::ptrdiff_t>(slotOf(inValue)));
    }
    void forget(int inValue) {
        for (int theChild : std::vector<int>(itsChildren[inValue])) forget(theChild);
        itsChildren.erase(inValue);
        itsParent.erase(inValue);
    }
    bool below(int inValue, int inAncestor) {
        for (int theUp = inValue; theUp != -1; theUp = itsParent.count(theUp) ? itsParent[theUp] : -1)
            if (theUp == inAncestor) return true;
        return false;
    }
    void order(int inValue, std::vector<int>& outValues) {
        outValues.push_back(inValue);
        for (int theChild : itsChildren[inValue]) order(theChild, outValues);
    }
};

TEST(qvTree, RandomEditsAgainstAReferenceModel) {
    std::mt19937 theRandom(52);
    for (int theRound = 0; theRound < 20; ++theRound) {
        Tree theTree;
        Model theModel;
        std::map<int, Tree::iterator> theNodes{{0, theTree.setRoot(0)}};
        theModel.itsParent[0] = -1;
        int theNext = 1;
        for (int theStep = 0; theStep < 300; ++theStep) {
            auto thePick = theNodes.begin();
            std::advance(thePick, static_cast<long>(theRandom() % theNodes.size()));
            const int theValue = thePick->first;
            const int theAction = static_cast<int>(theRandom() % 12);
            if (theAction < 4) {
                theModel.add(theNext, theValue, theModel.itsChildren[theValue].size());
                theNodes[theNext] = theTree.appendChild(thePick->second, theNext);
                ++theNext;
            } else if (theAction < 6 && theValue != 0) {
                theModel.add(theNext, theModel.itsParent[theValue], theModel.slotOf(theValue));
                theNodes[theNext] = theTree.insertBefore(thePick->second, theNext);
                ++theNext;
            } else if (theAction < 8 && theValue != 0) {
                theModel.add(theNext, theModel.itsParent[theValue], theModel.slotOf(theValue) + 1);
                theNodes[theNext] = theTree.insertAfter(thePick->second, theNext);
                ++theNext;
            } else if (theAction < 10) {
                auto theTarget = theNodes.begin();
                std::advance(theTarget, static_cast<long>(theRandom() % theNodes.size()));
                const std::size_t theSize = theTree.size();
                if (theValue == 0 || theModel.below(theTarget->first, theValue)) {
                    // Both refusals leave the tree as it was.
                    EXPECT_THROW(theTree.move(thePick->second, theTarget->second), std::out_of_range);
                    EXPECT_EQ(theTree.size(), theSize);
                } else {
                    theModel.detach(theValue);
                    theModel.add(theValue, theTarget->first, theModel.itsChildren[theTarget->first].size());
                    EXPECT_EQ(theTree.move(thePick->second, theTarget->second).rawNode(), thePick->second.rawNode());
                }
            } else if (theValue != 0) {
                theModel.detach(theValue);
                std::vector<int> theGone;
                theModel.order(theValue, theGone);
                theModel.forget(theValue);
                theTree.erase(thePick->second);
                for (int theErased : theGone) theNodes.erase(theErased);
            }
            expectConsistent(theTree);
            if (HasFatalFailure()) return;
            std::vector<int> theExpected;
            theModel.order(0, theExpected);
            ASSERT_EQ(values(theTree), theExpected);
            for (const auto& [theKey, theNode] : theNodes) {
                const Tree::iterator theParent = theNode.parent();
                EXPECT_EQ(theParent.valid() ? *theParent : -1, theModel.itsParent[theKey]);
            }
        }
    }
}

TEST(qvTree, SubtreeEndsAndMovesInPlace) {
    Tree theTree;
    auto theRoot = theTree.setRoot(0);
    auto a = theTree.appendChild(theRoot, 1);
    auto a1 = theTree.appendChild(a, 2);
    auto b = theTree.appendChild(theRoot, 3);
    EXPECT_EQ(a.subtreeEnd().rawNode(), b.rawNode());
    EXPECT_FALSE(a1.subtreeEnd().valid()) << "no children";
    EXPECT_FALSE(theRoot.subtreeEnd().valid()) << "nothing follows";
    EXPECT_TRUE(a.hasChildren());
    EXPECT_EQ(a.firstChild().rawNode(), a1.rawNode());
    // Moving to the current parent makes it the last child, its block behind the others.
    theTree.move(a, theRoot);
    EXPECT_EQ(values(theTree), (std::vector<int>{0, 3, 1, 2}));
    auto c = theTree.insertAfter(b, 4);
    EXPECT_EQ(values(theTree), (std::vector<int>{0, 3, 4, 1, 2}));
    EXPECT_EQ(theTree.insertAfter(a, 5).parent().rawNode(), theRoot.rawNode());
    EXPECT_EQ(values(theTree), (std::vector<int>{0, 3, 4, 1, 2, 5}));
    try {
        theTree.move(theRoot, c);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Moving root node");
    }
    try {
        theTree.move(a, a1);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Moving node underneath itself");
    }
    expectConsistent(theTree);
}

}  // namespace
