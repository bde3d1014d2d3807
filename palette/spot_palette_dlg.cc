#include "palette/spot_palette_dlg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "analysis/doc_scan.h"
#include "host_services/host_services.h"
#include "palette/color_swatch.h"
#include "palette/palette.h"
#include "palette/palette_look.h"
#include "palette/separation_list_box.h"
#include "palette/spot_list_box.h"
#include "prefs/prefs.h"
#include "table/spot_table.h"

namespace {

// The smallest frame the palette arranges its controls for.
constexpr int kMinFrameWidth = kPrefsMinFrameWidth;
constexpr int kMinFrameHeight = kPrefsMinFrameHeight;
// The bottom list never shrinks below this.
constexpr int kMinListWidth = 60;
constexpr int kMinListHeight = 40;
// The "Sep#" column starts this far left of its heading.
constexpr int kSepColumnInset = 4;
// The headings' light grey, and their words' size.
const QColor kHeadingGrey{192, 192, 192};
constexpr int kHeadingTextPixels = 10;
// A list needs this many lines more than it shows, to drop on below.
constexpr int kSpareLines = 1;

// A column heading `width` pixels wide: the word level, to be read as it
// stands, black on light grey, at the foot of the picture over its column.
QPixmap HeadingPicture(const char* word, int width) {
    QPixmap picture(width, kHeadingPictureHeight);
    picture.fill(kHeadingGrey);
    QPainter painter(&picture);
    QFont font = PaletteFont();
    font.setPixelSize(kHeadingTextPixels);
    painter.setFont(font);
    painter.setPen(kPaletteBlack);
    painter.drawText(QRect(0, 0, width, kHeadingPictureHeight - 2),
                     Qt::AlignHCenter | Qt::AlignBottom, QString::fromLatin1(word));
    return picture;
}

// A 16.16 ink amount as a whole percentage, rounded: v x 100 formed in 32
// bits as it always was, so amounts far past 100 % wrap.
ASInt16 InkPercent(ASFixed v) {
    const ASInt32 hundred = static_cast<ASInt32>(static_cast<ASUns32>(v) * 100u);
    return static_cast<ASInt16>(static_cast<ASInt32>(hundred / 65536.0 + 0.5));
}

}  // namespace

CSpotPaletteDlg::CSpotPaletteDlg() {
    setWindowTitle(QString::fromLatin1(kDialog105Caption));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(PaletteFont());
    const DialogBaseUnits_t units = PaletteBaseUnits(font());

    for (const DialogItem_t& item : kDialog105Items) {
        const QRect r = PaletteDialogRect(units, item.x, item.y, item.w, item.h);
        const QString text = QString::fromLatin1(item.text);
        QWidget* control = nullptr;
        switch (item.kind) {
            case dlgKindStatic:
            case dlgKindStaticNoWrap: {
                auto* label = new QLabel(text, this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(item.kind == dlgKindStatic);
                if (item.id == idPaletteCountLabel) m_pCountLabel = label;
                if (item.id == idPaletteSepCount) m_pCount = label;
                control = label;
                break;
            }
            case dlgKindCombo: {
                m_pModeCombo = new QComboBox(this);
                for (const char* mode : kDialog105ModeItems)
                    m_pModeCombo->addItem(QString::fromLatin1(mode));
                m_pModeCombo->setMaxVisibleItems(std::size(kDialog105ModeItems));
                // The template's height is the dropped-down list's; the box
                // itself is as high as its font needs.
                control = m_pModeCombo;
                control->setGeometry(r.x(), r.y(), r.width(), m_pModeCombo->sizeHint().height());
                break;
            }
            case dlgKindDragList:
                if (item.id == idPaletteSepList)
                    control = m_pTopList = new CSeparationListBox(item.id, this);
                else
                    control = m_pBottomList = new CSpotListBox(&processList, item.id, this);
                break;
            case dlgKindSwatch: {
                auto* swatch = new CColorSwatch(item.id, this);
                const int ink = item.id == idPaletteCyan      ? 0
                                : item.id == idPaletteMagenta ? 1
                                : item.id == idPaletteYellow  ? 2
                                                              : 3;
                m_pSwatch[ink] = swatch;
                control = swatch;
                break;
            }
            case dlgKindHeading: {
                auto* heading = new QLabel(this);
                heading->setPixmap(HeadingPicture(item.text, kHeadingPictureWidth));
                heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                m_pHeading[item.id - idPaletteSepHeading] = heading;
                m_szHeadingWord[item.id - idPaletteSepHeading] = item.text;
                control = heading;
                control->setGeometry(r.x(), r.y(), kHeadingPictureWidth, kHeadingPictureHeight);
                break;
            }
            case dlgKindEtchedFrame:
                m_pCountFrame = new QFrame(this);
                m_pCountFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
                m_pCountFrame->setEnabled(false);
                control = m_pCountFrame;
                break;
            case dlgKindButton:
                m_pBrowse = new QPushButton(text, this);
                m_pBrowse->setAutoDefault(false);
                control = m_pBrowse;
                break;
        }
        control->setObjectName(QString::number(item.id));
        if (item.kind != dlgKindCombo && item.kind != dlgKindHeading) control->setGeometry(r);
    }
    // The frame lies under the texts it surrounds.
    m_pCountFrame->lower();

    const QRect client = PaletteDialogRect(units, 0, 0, kDialog105Width, kDialog105Height);
    m_szTemplate = client.size();
    m_rcTopList = m_pTopList->geometry();
    m_rcBottomList = m_pBottomList->geometry();
    for (int ink = 0; ink < 4; ++ink) m_ptSwatch[ink] = m_pSwatch[ink]->pos();
    m_ptCountLabel = m_pCountLabel->pos();
    m_ptCount = m_pCount->pos();
    m_ptCountFrame = m_pCountFrame->pos();
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->objectName() == QLatin1String("-1")) m_pProcessTitle = label;
    m_ptProcessTitle = m_pProcessTitle ? m_pProcessTitle->pos() : QPoint();
    m_szLaidOut = client.size();
    resize(client.size());
    WireList(m_pTopList);
    WireList(m_pBottomList);
    // A record changed in place is repainted at once and may change a plate
    // without a move (PaletteRedrawSeparations).
    connect(m_pTopList, &CSeparationListBox::RecordEdited, this,
            [](bool changed) { PaletteRedrawSeparations(changed); });
    connect(m_pTopList, &CSeparationListBox::EditClosed, this,
            [this] { setFocus(Qt::OtherFocusReason); });
    m_pModeCombo->installEventFilter(this);
    connect(m_pModeCombo, &QComboBox::activated, this, [this](int index) { RunMode(index); });
    connect(m_pBrowse, &QPushButton::clicked, this, [] { PaletteBrowze(); });
    // The keys work wherever the focus is while the palette is shown (an
    // edit box keeps them for its own text).
    for (const bool redo : {false, true}) {
        auto* action = new QAction(this);
        action->setShortcut(redo ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)
                                 : QKeySequence(Qt::CTRL | Qt::Key_Z));
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this,
                [redo] { redo ? PaletteRedo() : PaletteUndo(); });
        addAction(action);
    }
}

CSpotPaletteDlg::~CSpotPaletteDlg() = default;

QWidget* CSpotPaletteDlg::Item(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CSpotPaletteDlg::InitDialog() {
    // The table may have been filled while no palette showed it.
    m_pTopList->Rebuild();
    m_pBottomList->Rebuild();
    spotShowProcessParents(displayCmyk);
    spotScanDocument(nullptr);
    const int x =
        m_pHeading[0]->geometry().left() - m_pTopList->geometry().left() - kSepColumnInset;
    m_pTopList->SetSepColumn(x);
    // The headings, level, each over the whole width of its column.
    const int left = m_pHeading[0]->x();
    const int edges[] = {m_pTopList->SepColumn(), m_pTopList->OpacityColumn(),
                         m_pTopList->OverprintColumn(),
                         m_pTopList->OverprintColumn() + CSeparationListBox::kOpacityOffset};
    for (int i = 0; i < 3; ++i) {
        const int width = edges[i + 1] - edges[i] - 1;
        m_pHeading[i]->setPixmap(HeadingPicture(m_szHeadingWord[i], width));
        m_pHeading[i]->setGeometry(left + edges[i] - edges[0], m_pHeading[i]->y(), width,
                                   kHeadingPictureHeight);
    }
    SetCmykItem();
    m_pModeCombo->setCurrentIndex(2);
    m_nMode = 2;
    // The scan counts only when there is a document to scan.
    UpdateSepCount();
}

// ---- Selection -----------------------------------------------------------------

CSpotListBox* CSpotPaletteDlg::OtherList(const CSpotListBox* list) const {
    if (list == m_pTopList) return m_pBottomList;
    if (list == m_pBottomList) return m_pTopList;
    return nullptr;
}

void CSpotPaletteDlg::WireList(CSpotListBox* list) {
    list->SetOther(OtherList(list));
    list->SetStepRunner([this](const std::function<void()>& op) { Step(op); });
    connect(list, &CSpotListBox::CurrentLineChanged, this,
            [this, list] { ListSelectionChanged(list); });
    connect(list, &CSpotListBox::LinesChanged, this, [this, list] { ListLinesChanged(list); });
    connect(list, &CSpotListBox::ClearSelectionRequested, this, [this] { ClearSelection(); });
    connect(list, &CSpotListBox::SelectLineRequested, this,
            [this, list](int line) { SelectLine(list, line); });
}

CSpotListBox* CSpotPaletteDlg::ListFor(bool top) const {
    return top ? static_cast<CSpotListBox*>(m_pTopList) : m_pBottomList;
}

int CSpotPaletteDlg::SelectedLineIn(bool top, SpotNode_t** node) const {
    *node = nullptr;
    CSpotListBox* list = ListFor(top);
    if (!m_pSelectedList || m_pSelectedList != list) return -1;
    if (m_nSelectedIndex >= 0) *node = spotListNth(m_nSelectedIndex, list->List());
    return m_nSelectedIndex;
}

void CSpotPaletteDlg::SelectLine(CSpotListBox* list, int index) {
    if (m_pSelectedList) m_pSelectedList->SetCurSel(-1);
    m_pSelectedList = list;
    m_nSelectedIndex = index;
    if (list) {
        // No line there (the place below the last one): nothing selected,
        // rather than a selection nobody sees.
        list->SetCurSel(index);
        m_nSelectedIndex = list->GetCurSel();
        if (m_nSelectedIndex < 0) m_pSelectedList = nullptr;
    }
    UpdateSwatches();
}

void CSpotPaletteDlg::ClearSelection() {
    m_pTopList->SetCurSel(-1);
    m_pBottomList->SetCurSel(-1);
    m_pSelectedList = nullptr;
    m_nSelectedIndex = -1;
    UpdateSwatches();
}

void CSpotPaletteDlg::ListSelectionChanged(CSpotListBox* list) {
    const int line = list->GetCurSel();
    if (m_pSelectedList == list && m_nSelectedIndex == line) return;
    if (m_pSelectedList && m_pSelectedList != list) m_pSelectedList->SetCurSel(-1);
    m_pSelectedList = list;
    m_nSelectedIndex = line;
    UpdateSwatches();
}

void CSpotPaletteDlg::ListLinesChanged(CSpotListBox* list) {
    if (!m_bLinesHeld) LayOutLists();
    if (list != m_pSelectedList) return;
    m_nSelectedIndex = list->GetCurSel();
    if (m_nSelectedIndex < 0) m_pSelectedList = nullptr;
    UpdateSwatches();
}

void CSpotPaletteDlg::UpdateSwatches() {
    const SpotNode_t* node = m_pSelectedList && m_nSelectedIndex >= 0
                                 ? spotListNth(m_nSelectedIndex, m_pSelectedList->List())
                                 : nullptr;
    for (int ink = 0; ink < 4; ++ink) {
        m_pSwatch[ink]->SetValue(node ? InkPercent(node->rec.cmykEquiv[ink]) : -1);
        m_pSwatch[ink]->Refresh();
    }
}

// ---- The count and the mode combo ------------------------------------------------

bool CSpotPaletteDlg::UpdateSepCount() {
    m_pCount->setText(QString::number(plateCount + varnishCount + hasBase));
    // The table may show or hide the process colours by itself (a stored
    // colour on a process plate shows them): the command offered follows.
    SetCmykItem();
    m_nMode = m_pModeCombo->currentIndex();
    return true;
}

bool CSpotPaletteDlg::eventFilter(QObject* watched, QEvent* event) {
    const bool steps = event->type() == QEvent::Wheel || event->type() == QEvent::KeyPress;
    if (watched != m_pModeCombo || !steps || m_pModeCombo->view()->isVisible())
        return QWidget::eventFilter(watched, event);
    // Each item is a command on the whole table: only a choice in the open
    // list runs one. The wheel and the keys that step the closed combo's
    // item would run them unasked; the keys that open the list still work.
    if (event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool alt = key->modifiers().testFlag(Qt::AltModifier);
        switch (key->key()) {
            case Qt::Key_F4:
            case Qt::Key_Space:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                return false;
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (alt) return false;
                break;
            default:
                // Shortcuts of the windows around pass; typed letters would
                // step to the item they start.
                if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                    return false;
                break;
        }
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CSpotPaletteDlg::SetCmykItem() {
    m_pModeCombo->setItemText(
        2, QString::fromLatin1(displayCmyk ? kDialog105HideCmyk : kDialog105ShowCmyk));
}

void CSpotPaletteDlg::RunMode(int index) {
    m_nMode = index;
    bool refused = false;
    switch (index) {
        case 0:
            refused = displayCmyk ? sepList.count < 5 : sepList.count == 0;
            break;
        case 1:
            refused = processList.count == 0;
            break;
        case 2:
            refused = displayCmyk && spotHideBlocked();
            break;
        case 3:
        case 4:
            refused = m_pSelectedList != m_pTopList || m_nSelectedIndex < 0;
            break;
        default:
            refused = true;
            break;
    }
    if (refused) {
        m_pModeCombo->setCurrentIndex(2);
        m_nMode = -1;
        AVSysBeep(0);
    }
    Step([&] { spotApplyMode(m_nMode + 1); });
    if (m_nMode == 2) {
        SetCmykItem();
        m_pModeCombo->setCurrentIndex(2);
    }
    if (m_nMode == 0) m_pTopList->RedrawNow();
}

// ---- Undo ----------------------------------------------------------------------

void CSpotPaletteDlg::EndStep(SpotTableState_t&& before) {
    const std::string merged = spotDescribeMerges(before);
    if (!merged.empty()) AVAppShowStatus(merged.c_str());
    spotUndoRecord(AVAppGetActiveDoc(), std::move(before));
}

bool CSpotPaletteDlg::Undo(bool redo) {
    // An open edit is written first, as its own step.
    m_pTopList->CommitEdit();
    const AVDoc doc = AVAppGetActiveDoc();
    if (!(redo ? spotRedo(doc) : spotUndo(doc))) return false;
    ClearSelection();
    m_pTopList->RedrawNow();
    return true;
}

// ---- The window ----------------------------------------------------------------

void CSpotPaletteDlg::closeEvent(QCloseEvent* event) {
    // The close box only hides the palette. The arrangement made in it
    // stays pending with its document, modified, until a save stores it or
    // the operator discards it with the document.
    event->ignore();
    m_bOpen = false;
    PrefsSave();
    if (AVWindow win = PaletteGetHostWindow()) AVWindowHide(win);
}

void CSpotPaletteDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_pTopList->CommitEdit();
            event->accept();
            return;
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CSpotPaletteDlg::mousePressEvent(QMouseEvent* event) {
    m_pTopList->CommitEdit();
    QWidget::mousePressEvent(event);
}

void CSpotPaletteDlg::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    AVWindow win = PaletteGetHostWindow();
    if (!win) return;
    AVRect frame;
    AVWindowGetFrame(win, &frame);
    if (frame.right - frame.left < kMinFrameWidth || frame.bottom - frame.top < kMinFrameHeight) {
        // A size being refused: the corner is the frame's, the size stays
        // the last accepted one, from which the next size is measured.
        const int width = gPrefs.bounds.right - gPrefs.bounds.left;
        const int height = gPrefs.bounds.bottom - gPrefs.bounds.top;
        frame.right = static_cast<ASInt16>(std::min(frame.left + width, 32767));
        frame.bottom = static_cast<ASInt16>(std::min(frame.top + height, 32767));
    }
    PrefsNoteFrame(frame);
}

void CSpotPaletteDlg::resizeEvent(QResizeEvent* event) {
    // An open edit belongs to the cell it was opened over.
    m_pTopList->CommitEdit();
    AVWindow win = PaletteGetHostWindow();
    if (!win) {
        QWidget::resizeEvent(event);
        return;
    }
    AVRect frame;
    AVWindowGetFrame(win, &frame);
    if (frame.right - frame.left < kMinFrameWidth || frame.bottom - frame.top < kMinFrameHeight) {
        // Too small: the controls keep their arrangement and bounds the
        // last accepted frame.
        PrefsApplyBounds();
        return;
    }
    QWidget::resizeEvent(event);
    PrefsNoteFrame(frame);
    LayOutForSize();
}

void CSpotPaletteDlg::InsertLine(int index, bool top) { ListFor(top)->InsertLine(index); }

void CSpotPaletteDlg::DeleteLine(int index, bool top) { ListFor(top)->DeleteLine(index); }

void CSpotPaletteDlg::RefillLists(bool topOnly) {
    m_pTopList->Rebuild();
    if (!topOnly) m_pBottomList->Rebuild();
}

void CSpotPaletteDlg::RedrawSeparations() { m_pTopList->RedrawNow(); }

void CSpotPaletteDlg::HoldLines(bool hold) {
    // The lists' heights first: their scroll ranges then change once.
    if (!hold) {
        m_bLinesHeld = false;
        LayOutLists();
    }
    m_pTopList->HoldScrollRange(hold);
    m_pBottomList->HoldScrollRange(hold);
    if (hold) m_bLinesHeld = true;
}

void CSpotPaletteDlg::LayOutLists() {
    if (!m_pTopList || !m_pBottomList) return;
    const int dx = m_szLaidOut.width() - m_szTemplate.width();
    const int dy = m_szLaidOut.height() - m_szTemplate.height();
    const int width = std::max(kMinListWidth, m_rcBottomList.width() + dx);
    // The two lists share what the template gives them and the palette
    // grew by, each by its lines.
    const int both =
        std::max(2 * kMinListHeight, m_rcTopList.height() + m_rcBottomList.height() + dy);
    // Each needs its lines and room below them to drop on. What both need
    // fits: the top list takes what is left over. Else a list that needs
    // at most half has what it needs, and two long lists share by need.
    const int frame = 2 * m_pTopList->frameWidth();
    const int line = CSpotListBox::kLineHeight;
    const long long topNeeds = frame + (m_pTopList->GetCount() + kSpareLines) * line;
    const long long bottomNeeds = frame + (m_pBottomList->GetCount() + kSpareLines) * line;
    long long top = 0;
    if (topNeeds + bottomNeeds <= both || bottomNeeds <= both / 2)
        top = both - bottomNeeds;
    else if (topNeeds <= both / 2)
        top = topNeeds;
    else
        top = both * topNeeds / (topNeeds + bottomNeeds);
    const int topHeight =
        static_cast<int>(std::clamp<long long>(top, kMinListHeight, both - kMinListHeight));
    const int shift = topHeight - m_rcTopList.height();
    const QRect topRect(m_rcTopList.x(), m_rcTopList.y(), width, topHeight);
    const QRect bottomRect(m_rcBottomList.x(), m_rcBottomList.y() + shift, width, both - topHeight);
    if (m_pTopList->geometry() != topRect) m_pTopList->setGeometry(topRect);
    if (m_pBottomList->geometry() != bottomRect) m_pBottomList->setGeometry(bottomRect);
    if (m_pProcessTitle) m_pProcessTitle->move(m_ptProcessTitle + QPoint(0, shift));
}

void CSpotPaletteDlg::LayOutForSize() {
    // Measured from the template, not from the last size: sizes refused on
    // the way leave no trace.
    m_szLaidOut = size();
    const int dx = width() - m_szTemplate.width();
    const int dy = height() - m_szTemplate.height();
    LayOutLists();
    for (int ink = 0; ink < 4; ++ink) m_pSwatch[ink]->move(m_ptSwatch[ink] + QPoint(dx, dy));
    m_pCountLabel->move(m_ptCountLabel + QPoint(0, dy));
    m_pCount->move(m_ptCount + QPoint(0, dy));
    m_pCountFrame->move(m_ptCountFrame + QPoint(0, dy));
}
