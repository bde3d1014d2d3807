// The generic list operations behind the spot table.
#include <new>

#include "table/spot_color.h"

SpotNode_t* spotNodeNew(const SpotColor_t* rec) {
    auto* node = new (std::nothrow) SpotNode_t{};
    if (node && rec) node->rec = *rec;
    return node;
}

void spotNodeFree(SpotNode_t* node) { delete node; }

ASInt16 spotListAppend(SpotNode_t* node, SpotList_t* list) {
    if (!node || !list || list->count >= kSpotListMaxCount) return spotErrNone;
    node->prev = list->tail;
    if (list->head)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    node->next = nullptr;
    ++list->count;
    return spotOk;
}

ASInt16 spotListInsertAt(int index, SpotNode_t* node, SpotList_t* list) {
    if (!node || !list || list->count >= kSpotListMaxCount) return spotErrNone;
    if (index >= 0 && index < list->count && list->head) {
        if (index == 0) {
            node->next = list->head;
            node->prev = nullptr;
            list->head->prev = node;
            list->head = node;
            ++list->count;
            return 0;
        }
        SpotNode_t* before = list->head;
        for (int i = 1; i < index && before; ++i) before = before->next;
        if (before && before->next) {
            node->next = before->next;
            node->prev = before;
            before->next->prev = node;
            before->next = node;
            ++list->count;
            return static_cast<ASInt16>(index);
        }
    }
    spotListAppend(node, list);
    return static_cast<ASInt16>(list->count - 1);
}

ASInt16 spotListUnlink(SpotNode_t* node, SpotList_t* list) {
    if (!node) return spotErrNoNode;
    if (!list || !list->head) return spotErrNone;
    // Membership is decided by walking this list, never by the node's own
    // links: a node of another list, or one already unlinked, still has them.
    SpotNode_t* before = nullptr;
    if (node != list->head) {
        before = list->head;
        while (before && before->next != node) before = before->next;
        if (!before) return spotErrNone;
    }
    SpotNode_t* after = node->next;
    if (before)
        before->next = after;
    else
        list->head = after;
    if (after)
        after->prev = before;
    else
        list->tail = before;
    if (list->count > 0) --list->count;
    return spotOk;
}

SpotNode_t* spotListNth(int index, const SpotList_t* list) {
    if (!list || index < 0) return nullptr;
    if (index == list->count - 1) return list->tail;
    SpotNode_t* node = list->head;
    for (int i = 0; i < index && node; ++i) node = node->next;
    return node;
}

SpotNode_t* spotListRemoveAt(int index, SpotList_t* list) {
    if (!list || !list->head) return nullptr;
    SpotNode_t* node = index >= 0 && index < list->count ? spotListNth(index, list) : list->tail;
    if (!node || spotListUnlink(node, list) != spotOk) return nullptr;
    return node;
}

void spotListFreeAll(SpotList_t* list) {
    if (!list) return;
    while (SpotNode_t* node = spotListRemoveAt(0, list)) spotNodeFree(node);
    list->scanned = 0;
}
