// The generic list operations behind the spot table.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "table/spot_color.h"

// The nodes of one list by name. A multimap: the list operations do not
// refuse a second node of a name (the spot table does).
struct SpotNameIndex_t {
    std::unordered_multimap<std::string, SpotNode_t*> nodes;
};

namespace {

std::string keyOf(const char* name) { return std::string(name, ::strnlen(name, kSpotNameSize)); }

// Adds `node` to the list's index, making the index when the list has none.
// False when no memory can be had for it.
bool indexNode(SpotNode_t* node, SpotList_t* list) {
    try {
        if (!list->names) list->names = new SpotNameIndex_t;
        list->names->nodes.emplace(keyOf(node->rec.name), node);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void unindexNode(const SpotNode_t* node, const char* name, SpotList_t* list) {
    if (!list->names) return;
    auto range = list->names->nodes.equal_range(keyOf(name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == node) {
            list->names->nodes.erase(it);
            return;
        }
}

// Whether `node` is linked into `list`: the index knows every node the list
// holds, and a node of another list, or one already unlinked, is not in it
// whatever its own links say.
bool holds(const SpotList_t* list, const SpotNode_t* node) {
    if (!list->names) return false;
    auto range = list->names->nodes.equal_range(keyOf(node->rec.name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == node) return true;
    return false;
}

}  // namespace

SpotNode_t* spotNodeNew(const SpotColor_t* rec) {
    auto* node = new (std::nothrow) SpotNode_t{};
    if (node && rec) node->rec = *rec;
    return node;
}

void spotNodeFree(SpotNode_t* node) { delete node; }

ASInt16 spotListAppend(SpotNode_t* node, SpotList_t* list) {
    if (!node || !list || list->count >= kSpotListMaxCount) return spotErrNone;
    if (!indexNode(node, list)) return spotErrNone;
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
        if (!indexNode(node, list)) return spotErrNone;
        if (index == 0) {
            node->next = list->head;
            node->prev = nullptr;
            list->head->prev = node;
            list->head = node;
            ++list->count;
            return 0;
        }
        // The node now at `index` is found from the nearer end; the new one
        // goes in front of it.
        SpotNode_t* at = spotListNth(index, list);
        node->next = at;
        node->prev = at->prev;
        at->prev->next = node;
        at->prev = node;
        ++list->count;
        return static_cast<ASInt16>(index);
    }
    if (spotListAppend(node, list) != spotOk) return spotErrNone;
    return static_cast<ASInt16>(list->count - 1);
}

ASInt16 spotListUnlink(SpotNode_t* node, SpotList_t* list) {
    if (!node) return spotErrNoNode;
    if (!list || !list->head) return spotErrNone;
    if (!holds(list, node)) return spotErrNone;
    SpotNode_t* before = node->prev;
    SpotNode_t* after = node->next;
    if (before)
        before->next = after;
    else
        list->head = after;
    if (after)
        after->prev = before;
    else
        list->tail = before;
    unindexNode(node, node->rec.name, list);
    if (list->count > 0) --list->count;
    if (list->count == 0) {
        delete list->names;
        list->names = nullptr;
    }
    return spotOk;
}

SpotNode_t* spotListNth(int index, const SpotList_t* list) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    // From whichever end is nearer: a loop over the last positions, as the
    // scan's appends make, then costs nothing per step.
    if (index > list->count / 2) {
        SpotNode_t* node = list->tail;
        for (int i = list->count - 1; i > index && node; --i) node = node->prev;
        return node;
    }
    SpotNode_t* node = list->head;
    for (int i = 0; i < index && node; ++i) node = node->next;
    return node;
}

SpotNode_t* spotListFind(const char* name, const SpotList_t* list) {
    if (!name || !list || !list->names) return nullptr;
    auto range = list->names->nodes.equal_range(keyOf(name));
    // Of several nodes of one name, the one nearest the head.
    SpotNode_t* found = nullptr;
    int count = 0;
    for (auto it = range.first; it != range.second; ++it) {
        found = it->second;
        ++count;
    }
    if (count <= 1) return found;
    for (SpotNode_t* r = list->head; r; r = r->next)
        if (std::strncmp(r->rec.name, name, kSpotNameSize) == 0) return r;
    return nullptr;
}

void spotListRenamed(SpotNode_t* node, const char* oldName, SpotList_t* list) {
    if (!node || !oldName || !list || !list->names) return;
    if (std::strncmp(node->rec.name, oldName, kSpotNameSize) == 0) return;
    unindexNode(node, oldName, list);
    if (!indexNode(node, list)) {
        // Without room for the new key the node would be lost to every
        // look-up; the old key still finds it.
        list->names->nodes.emplace(keyOf(oldName), node);
    }
}

SpotNode_t* spotListRemoveAt(int index, SpotList_t* list) {
    if (!list || !list->head) return nullptr;
    SpotNode_t* node = index >= 0 && index < list->count ? spotListNth(index, list) : list->tail;
    if (!node || spotListUnlink(node, list) != spotOk) return nullptr;
    return node;
}

void spotListFreeAll(SpotList_t* list) {
    if (!list) return;
    delete list->names;
    list->names = nullptr;
    for (SpotNode_t* node = list->head; node;) {
        SpotNode_t* next = node->next;
        spotNodeFree(node);
        node = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
    list->scanned = 0;
}
