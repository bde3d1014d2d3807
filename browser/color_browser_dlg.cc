#include "browser/color_browser_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "analysis/doc_scan.h"
#include "browser/browser.h"
#include "host_services/host_services.h"
#include "palette/color_swatch.h"
#include "palette/palette_look.h"
#include "table/spot_table.h"

// ---- Process-wide state ------------------------------------------------------

ColorInfo_t gBrowserColor = {};
char gSearchName[kBrowserNameSize] = "";
ViewSnapshot_t gViewSnapshot = {};
ASFixedRect gSelectionBox = {};
CColorBrowserDlg* gBrowserDlg = nullptr;
SearchPosition_t gPickedAt;
PDEObject gPickedElement = nullptr;

namespace {

constexpr ASUns32 kBrowserWindowFlags = 0x58000000;
constexpr ASInt32 kDefaultBeep = 0;

// The host's window around gBrowserDlg, null when there is none. BrowserOpen sets it and
// BrowserClose clears it.
AVWindow sBrowserWindow = nullptr;

// repaint() paints before it returns, where update() would wait for the event loop, so FillNames
// can show the list while it is still adding names.
void ShowNow(QWidget* w) {
    if (w) w->repaint();
}

// A name from a file as the window shows it: as UTF-8 where its bytes are
// valid UTF-8, else byte by byte as Latin-1.
QString NameText(const char* bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes));
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Makes `page` the current page of `pv`; a page in view is not scrolled to.
void GoToPageInView(AVPageView pv, ASInt32 page) {
    if (page >= AVPageViewGetFirstVisiblePageNum(pv) && page <= AVPageViewGetLastVisiblePageNum(pv))
        AVPageViewSetPageNum(pv, page);
    else
        AVPageViewGoTo(pv, page);
}

// Makes `box` of `page` the front document's highlighted selection and
// brings it into view; answers what the host said of the selection.
bool SelectElementBox(const ASFixedRect& box, ASInt32 page) {
    if (box.right <= box.left || box.top <= box.bottom) return false;
    AVDoc doc = AVAppGetActiveDoc();
    if (!doc) return false;
    AVPageView pv = AVDocGetPageView(doc);
    GoToPageInView(pv, page);
    AVPageViewSetPageNum(pv, page);
    AVGrafSelect selection = AVGrafSelectCreate(pv, &box);
    const bool result = AVDocSetSelection(doc, ASAtomFromString("Bitmap"), selection, true);
    // The element is scrolled into view only when it is not in view; without
    // a view on screen there is no device space to scroll in.
    DURING {
        AVRect device;
        AVPageViewRectToDevice(pv, &box, &device);
        AVPageViewScrollToRect(pv, &device, true, true, 2);
        AVPageViewDrawNow(pv);
    }
    HANDLER {}
    END_HANDLER;
    if (AVPageViewGetPageNum(pv) != page) {
        GoToPageInView(pv, page);
        AVPageViewSetPageNum(pv, page);
    }
    return result;
}

// A pick while the browser exists. The click is on the page in view now,
// wherever the view was when the browser last took it.
void ShowPick(const ColorInfo_t& rec) {
    BrowserTakeView();
    BrowserShowColor(rec);
}

}  // namespace

// ---- The window --------------------------------------------------------------

CColorBrowserDlg::CColorBrowserDlg() {
    setWindowTitle(QString::fromLatin1(kDialog111Caption));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(PaletteFont());
    const DialogBaseUnits_t units = PaletteBaseUnits(font());
    QList<QFrame*> frames;
    for (const Dialog111Item_t& item : kDialog111Items) {
        QRect r = PaletteDialogRect(units, item.x, item.y, item.w, item.h);
        const QString text = QString::fromLatin1(item.text);
        // A fixed label is as wide and high as its text in the window's font.
        if (item.kind == dlg111Static && item.id == -1) {
            const QFontMetrics metrics(font());
            r.setWidth(std::max(r.width(), metrics.horizontalAdvance(text) + 1));
            r.setHeight(std::max(r.height(), metrics.height()));
        }
        QWidget* control = nullptr;
        switch (item.kind) {
            case dlg111Static: {
                auto* label = new QLabel(text, this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                if (item.id == idBrowserNameText) m_pNameText = label;
                if (item.id == idBrowserValueText) m_pValueText = label;
                control = label;
                break;
            }
            case dlg111Radio:
                control = new QRadioButton(text, this);
                break;
            case dlg111Check:
                control = new QCheckBox(text, this);
                break;
            case dlg111EtchedFrame: {
                auto* frame = new QFrame(this);
                frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
                frame->setEnabled(false);
                frames.push_back(frame);
                control = frame;
                break;
            }
            case dlg111Combo:
                m_pNameList = new QComboBox(this);
                for (const char* name : kDialog111NameItems)
                    m_pNameList->addItem(QString::fromLatin1(name));
                control = m_pNameList;
                break;
            case dlg111Button:
                m_pFind = new QPushButton(text, this);
                m_pFind->setAutoDefault(false);
                control = m_pFind;
                break;
            case dlg111DefaultButton:
                // The narrow button shows its words one below the other.
                m_pPick = new QPushButton(QString(text).replace(' ', '\n'), this);
                m_pPick->setDefault(true);
                m_pPick->setAccessibleName(text);
                control = m_pPick;
                break;
            case dlg111Swatch:
                control = m_pSwatch = new CColorSwatch(item.id, this);
                break;
        }
        control->setObjectName(QString::number(item.id));
        control->setGeometry(r);
        // The combo box is as high as its font needs; the template's height
        // is the dropped-down list's.
        if (item.kind == dlg111Combo)
            control->setGeometry(r.x(), r.y(), r.width(), control->sizeHint().height());
        if (item.hidden) control->hide();
    }
    // The frames lie under the texts they surround.
    for (QFrame* f : frames) f->lower();
    m_pSwatch->SetColor(gSwatchColor);
    resize(PaletteDialogRect(units, 0, 0, kDialog111Width, kDialog111Height).size());

    auto guarded = [](auto&& f) {
        // A host error in a button's work is the user's refused action.
        DURING { f(); }
        HANDLER { AVSysBeep(kDefaultBeep); }
        END_HANDLER;
    };
    connect(m_pFind, &QPushButton::clicked, this, [guarded] { guarded([] { BrowserFind(); }); });
    connect(m_pPick, &QPushButton::clicked, this,
            [guarded] { guarded([] { PickModeSet(!gPickMode); }); });
    connect(m_pNameList, &QComboBox::activated, this, [this](int index) { ChooseName(index); });
    PickToolSetPicked(ShowPick);
    LoadTexts();
}

CColorBrowserDlg::~CColorBrowserDlg() {
    PickToolSetPicked(nullptr);
    if (gBrowserDlg == this) gBrowserDlg = nullptr;
}

QWidget* CColorBrowserDlg::Item(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CColorBrowserDlg::LoadTexts() {
    m_pNameText->setText(NameText(m_strName.c_str()));
    m_pValueText->setText(NameText(m_strValue.c_str()));
}

void CColorBrowserDlg::ChooseName(int index) {
    // The item keeps the name's bytes as the file gives them.
    if (index >= 1)
        std::snprintf(gSearchName, sizeof gSearchName, "%s",
                      m_pNameList->itemData(index).toByteArray().constData());
    else
        gSearchName[0] = '\0';
}

void CColorBrowserDlg::FillNames() {
    spotScanDocument(nullptr);
    while (m_pNameList->count() > 1) m_pNameList->removeItem(1);
    AVDoc doc = AVAppGetActiveDoc();
    if (!doc) return;
    const ASInt32 pages = PDDocGetNumPages(AVDocGetPDDoc(doc));
    for (const SpotList_t* list : {&sepList, &processList}) {
        for (const SpotNode_t* node = list->head; node; node = node->next) {
            if (node->rec.page < 0 || node->rec.page >= pages) continue;
            if (spotIsProcessName(node->rec.name)) continue;
            m_pNameList->addItem(NameText(node->rec.name), QByteArray(node->rec.name));
            ShowNow(m_pNameList);
        }
    }
}

void CColorBrowserDlg::UpdateTexts() {
    gSwatchColor = 0;
    m_pSwatch->SetColor(gSwatchColor);
    char name[kBrowserNameSize], value[kBrowserValueSize];
    DescribeColor(gBrowserColor.color, name, value, &gSwatchColor);
    m_pSwatch->SetColor(gSwatchColor);
    if (m_strName != name) m_pSwatch->Refresh();
    m_strValue = value;
    m_strName = name;
}

// ---- The operations ----------------------------------------------------------

bool BrowserExists() { return gBrowserDlg != nullptr; }

void BrowserOpen() {
    if (gBrowserDlg) {
        delete gBrowserDlg;
        gBrowserDlg = nullptr;
    }
    auto* dlg = new (std::nothrow) CColorBrowserDlg();
    if (!dlg) return;
    // Recorded before the host calls: BrowserReset fills the name list through this pointer, and
    // if a later step raises an error, the next BrowserClose still finds the dialog to delete.
    gBrowserDlg = dlg;
    sBrowserWindow =
        AVWindowNewFromPlatformThing(AVWLfloating, kBrowserWindowFlags, nullptr, gExtensionID, dlg);
    BrowserReset();
    AVWindowShow(sBrowserWindow);
    AVWindowBringToFront(sBrowserWindow);
    AVWindowBecomeKey(sBrowserWindow);
}

void BrowserBrowze() {
    DURING {
        BrowserClose();
        BrowserOpen();
    }
    HANDLER { AVSysBeep(kDefaultBeep); }
    END_HANDLER;
}

// Each pointer is cleared before its window is destroyed, so a call that comes back in on the way
// finds nothing to destroy twice. The host window goes first; should that delete the dialog too,
// the destructor clears gBrowserDlg and the second part is skipped.
void BrowserClose() {
    if (sBrowserWindow) {
        AVWindow win = sBrowserWindow;
        sBrowserWindow = nullptr;
        AVWindowDestroy(win);
    }
    if (gBrowserDlg) {
        CColorBrowserDlg* dlg = gBrowserDlg;
        gBrowserDlg = nullptr;
        delete dlg;
    }
}

void BrowserResetState() {
    BrowserClose();
    PickModeSet(false);
    gBrowserColor = ColorInfo_t{};
    gSearchName[0] = '\0';
    gViewSnapshot = ViewSnapshot_t{};
    gSelectionBox = ASFixedRect{};
    gPickedAt = SearchPosition_t{};
    gPickedElement = nullptr;
}

void BrowserReset() {
    // The highlight of what the browser showed goes with it.
    if (gViewSnapshot.avDoc && gViewSnapshot.avDoc == AVAppGetActiveDoc()) {
        DURING { AVDocClearSelection(gViewSnapshot.avDoc); }
        HANDLER {}
        END_HANDLER;
    }
    gViewSnapshot = ViewSnapshot_t{};
    gViewSnapshot.avDoc = AVAppGetActiveDoc();
    if (gViewSnapshot.avDoc) {
        gViewSnapshot.pdDoc = AVDocGetPDDoc(gViewSnapshot.avDoc);
        gViewSnapshot.pageView = AVDocGetPageView(gViewSnapshot.avDoc);
        gViewSnapshot.pageCount = PDDocGetNumPages(gViewSnapshot.pdDoc);
        gViewSnapshot.firstVisible = AVPageViewGetFirstVisiblePageNum(gViewSnapshot.pageView);
        gViewSnapshot.lastVisible = AVPageViewGetLastVisiblePageNum(gViewSnapshot.pageView);
        gViewSnapshot.curPage = AVPageViewGetPageNum(gViewSnapshot.pageView);
    }
    gSelectionBox = ASFixedRect{};
    gSwatchColor = 0;
    if (gBrowserDlg) gBrowserDlg->Swatch()->SetColor(gSwatchColor);
    gSearchName[0] = '\0';
    gBrowserColor = ColorInfo_t{};
    PickModeSet(false);
    if (!gBrowserDlg) return;
    gBrowserDlg->NameList()->setCurrentIndex(0);
    gBrowserDlg->FillNames();
    // No colour shown: the texts of a fresh browser, not the last colour's
    // name beside an empty swatch.
    gBrowserDlg->m_strName = kBrowserNoName;
    gBrowserDlg->m_strValue = kBrowserNoValue;
    gBrowserDlg->Swatch()->Refresh();
    gBrowserDlg->update();
    gBrowserDlg->LoadTexts();
}

void BrowserTakeView() {
    AVDoc front = AVAppGetActiveDoc();
    if (!front || front != gViewSnapshot.avDoc) return;
    gViewSnapshot.firstVisible = AVPageViewGetFirstVisiblePageNum(gViewSnapshot.pageView);
    gViewSnapshot.lastVisible = AVPageViewGetLastVisiblePageNum(gViewSnapshot.pageView);
    gViewSnapshot.curPage = AVPageViewGetPageNum(gViewSnapshot.pageView);
}

void BrowserShowColor(ColorInfo_t rec) {
    AVDoc front = AVAppGetActiveDoc();
    if (rec.pageNum != gBrowserColor.pageNum && front)
        GoToPageInView(AVDocGetPageView(front), rec.pageNum);
    gBrowserColor = rec;
    const ASInt32 page = front ? AVPageViewGetPageNum(AVDocGetPageView(front)) : -1;
    // A page that was in view at the snapshot counts as its current page:
    // the next Find goes on from there.
    const bool inView = page == gViewSnapshot.curPage ||
                        (page >= gViewSnapshot.firstVisible && page <= gViewSnapshot.lastVisible);
    if (!gViewSnapshot.avDoc || front != gViewSnapshot.avDoc || !inView) {
        gBrowserColor = ColorInfo_t{};
        BrowserReset();
        return;
    }
    gViewSnapshot.curPage = page;
    if (!gBrowserColor.element) {
        BrowserReset();
        return;
    }
    if (gBrowserColor.elemType == kPDEText)
        PDETextRunGetBBox(gBrowserColor.element, gBrowserColor.runIndex, &gSelectionBox);
    else
        PDEElementGetBBox(gBrowserColor.element, &gSelectionBox);
    if (gBrowserDlg) {
        gBrowserDlg->UpdateTexts();
        gBrowserDlg->update();
        gBrowserDlg->LoadTexts();
    }
    SelectElementBox(gSelectionBox, page);
}

// Searches from a copy of the position, so a failed search leaves the colour shown and gPickedAt
// as they were. After a hit at path {4, 2}, a text element at run 1 goes on at {4, 2} run 2, and
// another kind of element at {4, 3} run 0.
void BrowserFind() {
    SearchPosition_t at;
    const ColorInfo_t& shown = gBrowserColor;
    // gPickedAt belongs to gPickedElement. If another element is shown, its path would be wrong,
    // and the search starts from the record's own index instead.
    const bool known = shown.element && shown.element == gPickedElement && !gPickedAt.path.empty();
    if (!shown.element) {
        at = {{0}, 0};
    } else if (shown.elemType == kPDEText) {
        // A picked text element: on with its next run.
        at = known ? gPickedAt : SearchPosition_t{{shown.elemIndex}, 0};
        at.run = shown.runIndex + 1;
    } else {
        at = known ? gPickedAt : SearchPosition_t{{shown.elemIndex}, 0};
        ++at.path.back();
        at.run = 0;
    }
    ColorInfo_t found;
    if (!FindColorFrom(gSearchName, &at, &found)) {
        AVSysBeep(kDefaultBeep);
        return;
    }
    // Stored before the hit is shown, so that the next Find recognises the element and goes on
    // from its full path, inside containers too.
    gPickedAt = at;
    gPickedElement = found.element;
    BrowserShowColor(found);
}
