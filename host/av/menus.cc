// The menu model: the menu bar, its menus and their items.
//
// Menus belong to the host and live as long as it runs (there is no way for
// a plug-in to make one), so acquiring and releasing a menu only checks the
// handle. An item lives while a plug-in holds it (AVMenuItemNew gives one
// hold, AVMenuItemRelease drops it) or while a menu holds it.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/av/av_internal.h"
#include "host/av/host_av.h"

namespace host::av {
namespace {

// Positions at or past the end of a menu append; this one is what callers
// pass to say so.
constexpr ASInt32 kAppend = 9999;

struct Menu;

struct Item {
    AVMenuItem handle = host::asHandle<AVMenuItem>(host::newHandle(host::HandleKind::menuItem));
    std::string title;
    std::string name;
    Menu* submenu = nullptr;
    ASExtension owner = nullptr;
    ASCallback proc = nullptr;
    void* clientData = nullptr;
    Menu* parent = nullptr;
    int holds = 1;
};

struct Menu {
    std::string name;
    std::string title;
    std::vector<Item*> items;
    AVMenu handle = host::asHandle<AVMenu>(host::newHandle(host::HandleKind::menu));
};

struct Model {
    AVMenubar handle = host::asHandle<AVMenubar>(host::newHandle(host::HandleKind::menubar));
    std::vector<std::unique_ptr<Menu>> menus;  // every menu there is
    std::vector<Menu*> bar;
    std::vector<std::unique_ptr<Item>> items;  // every live item
};

Model buildModel() {
    Model m;
    auto menu = [&](const char* name, const char* title) {
        m.menus.push_back(std::make_unique<Menu>(Menu{name, title, {}}));
        return m.menus.back().get();
    };
    m.bar = {menu("File", "File"), menu("Edit", "Edit"), menu("Extensions", "Extensions"),
             menu("Help", "Help")};
    Menu* about = menu("AboutExtensions", "About Extensions");
    auto item = std::make_unique<Item>();
    item->title = about->title;
    item->name = about->name;
    item->submenu = about;
    item->parent = m.bar[3];
    item->holds = 0;
    m.bar[3]->items.push_back(item.get());
    m.items.push_back(std::move(item));
    return m;
}

Model& model() {
    static Model& m = *new Model(buildModel());  // never destroyed (host_core.h)
    return m;
}

Menu& menuFromHandle(AVMenu h) {
    for (auto& m : model().menus)
        if (m->handle == h && h) return *m;
    host::raise(hostErrBadParm);
}

Item& itemFromHandle(AVMenuItem h) {
    for (auto& i : model().items)
        if (i->handle == h && h) return *i;
    host::raise(hostErrBadParm);
}

void dropIfUnheld(Item& item) {
    if (item.holds > 0 || item.parent) return;
    std::erase_if(model().items, [&](const std::unique_ptr<Item>& p) { return p.get() == &item; });
}

// Visits the menus reachable from the bar, depth first; an item may name any
// menu as its submenu, so each is visited once to stay out of cycles.
template <class Visit>
void walk(Menu* menu, std::set<Menu*>& seen, Visit&& visit) {
    if (!seen.insert(menu).second) return;
    visit(*menu);
    for (Item* item : menu->items)
        if (item->submenu) walk(item->submenu, seen, visit);
}

template <class Visit>
void walkAll(Visit&& visit) {
    std::set<Menu*> seen;
    for (Menu* menu : model().bar) walk(menu, seen, visit);
}

Menu* findMenu(const std::string& name) {
    Menu* found = nullptr;
    walkAll([&](Menu& m) {
        if (!found && m.name == name) found = &m;
    });
    return found;
}

}  // namespace

AVMenubar menubar() { return model().handle; }

AVMenu acquireMenuByName(AVMenubar bar, const char* name) {
    if (bar != menubar()) host::raise(hostErrBadParm);
    if (!name) return nullptr;
    Menu* menu = findMenu(name);
    return menu ? menu->handle : nullptr;
}

void releaseMenu(AVMenu menu) {
    if (menu) menuFromHandle(menu);
}

AVMenuItem newMenuItem(const char* title, const char* name, AVMenu submenu, ASExtension owner) {
    auto item = std::make_unique<Item>();
    item->title = title ? title : "";
    item->name = name ? name : "";
    item->submenu = submenu ? &menuFromHandle(submenu) : nullptr;
    item->owner = owner;
    AVMenuItem h = item->handle;
    model().items.push_back(std::move(item));
    return h;
}

void setExecuteProc(AVMenuItem h, ASCallback proc, void* clientData) {
    Item& item = itemFromHandle(h);
    if (proc) host::callbackResolve(proc);  // refuse an unknown callback now
    item.proc = proc;
    item.clientData = clientData;
}

void addMenuItem(AVMenu menuHandle, AVMenuItem itemHandle, ASInt32 position) {
    Menu& menu = menuFromHandle(menuHandle);
    Item& item = itemFromHandle(itemHandle);
    // An item shows in one place only.
    if (item.parent) host::raise(hostErrBadParm);
    const auto size = static_cast<ASInt32>(menu.items.size());
    const ASInt32 at = position >= kAppend ? size : std::clamp(position, 0, size);
    menu.items.insert(menu.items.begin() + at, &item);
    item.parent = &menu;
}

void releaseMenuItem(AVMenuItem h) {
    if (!h) return;
    Item& item = itemFromHandle(h);
    if (item.holds > 0) --item.holds;
    dropIfUnheld(item);
}

std::vector<MenuInfo> menus() {
    std::vector<MenuInfo> out;
    walkAll([&](Menu& m) {
        MenuInfo info{m.name, m.title, {}};
        for (const Item* item : m.items)
            info.items.push_back(
                {item->name, item->title, item->submenu ? item->submenu->name : ""});
        out.push_back(std::move(info));
    });
    return out;
}

bool runMenuItem(const std::string& menuName, const std::string& itemName, std::string* why,
                 std::string* failure) {
    if (failure) failure->clear();
    Menu* menu = findMenu(menuName);
    if (!menu) {
        if (why) *why = "no menu named " + menuName;
        return false;
    }
    auto it = std::find_if(menu->items.begin(), menu->items.end(),
                           [&](const Item* i) { return i->name == itemName; });
    if (it == menu->items.end()) {
        if (why) *why = "no item named " + itemName + " in menu " + menuName;
        return false;
    }
    // The procedure may remove or release its own item: keep what we need.
    const ASCallback proc = (*it)->proc;
    void* const clientData = (*it)->clientData;
    const ASExtension owner = (*it)->owner;
    if (proc)
        callPlugin(
            "menu item " + menuName + "/" + itemName, owner,
            [&] { host::callbackProc<AVExecuteProc>(proc)(clientData); }, failure);
    return true;
}

void resetMenus() { model() = buildModel(); }

}  // namespace host::av
