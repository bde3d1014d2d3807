/*
 * Draws a palette list as fixed-height lines, one for each record of the table list it is given,
 * and turns mouse and keys into selections and moves of records. A press selects a line, enough
 * movement turns the press into a drag, and a drop or double-click calls the table's move
 * functions. The list keeps its own line count, apart from the records' count, so whoever changes
 * the records must follow with InsertLine, DeleteLine or Rebuild. Painting, hit testing and the
 * insertion mark share that count and the scroll position. Derived lists change the behaviour
 * through the virtual drawing, drag and release steps.
 */
#include "palette/spot_list_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <string>

#include "palette/palette_look.h"
#include "table/spot_table.h"

namespace {

// The insertion mark: a band this many pixels above and below the top edge
// of the line it stands before.
constexpr int kInsertBandHalf = 2;
// The swatch is this wide, the name starts this far right of it.
constexpr int kSwatchWidth = 16;
constexpr int kNameGap = 4;
// A merged record's swatch and name stand this much further right.
constexpr int kMergeNameIndent = 14;

}  // namespace

CSpotListBox::CSpotListBox(SpotList_t* list, int id, QWidget* parent)
    : QAbstractScrollArea(parent), m_pList(list), m_nId(id) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // The bar's value is the index of the top line, not a pixel offset, so one step is one line.
    verticalScrollBar()->setSingleStep(1);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    UpdateScrollRange();
}

// ---- Lines -------------------------------------------------------------------

void CSpotListBox::InsertLine(int index) {
    // An index outside the lines appends.
    if (index < 0 || index >= m_nCount) index = m_nCount;
    ++m_nCount;
    if (m_nCurSel >= index) ++m_nCurSel;
    LineCountChanged();
    viewport()->update();
    NoteLinesChanged();
}

void CSpotListBox::DeleteLine(int index) {
    if (m_nCount == 0) return;
    if (index < 0 || index >= m_nCount) index = m_nCount - 1;
    --m_nCount;
    // Deleting the current line leaves no selection; deleting one above it moves the selection up
    // with its record.
    if (m_nCurSel == index)
        m_nCurSel = -1;
    else if (m_nCurSel > index)
        --m_nCurSel;
    // A mark equal to the count is still valid: it stands below the last line.
    if (m_nInsertMark > m_nCount) m_nInsertMark = -1;
    LineCountChanged();
    viewport()->update();
    NoteLinesChanged();
}

// Takes the count afresh from the records and drops selection and mark, whose old indices may now
// mean other records. The scroll range is set at once, even while it is held.
void CSpotListBox::Rebuild() {
    m_nCount = 0;
    m_nCurSel = -1;
    m_nInsertMark = -1;
    m_nCount = m_pList ? m_pList->count : 0;
    UpdateScrollRange();
    viewport()->update();
    NoteLinesChanged();
}

// Runs after the count and the scroll range are dealt with; the separation list overrides it to
// close its edit box first.
void CSpotListBox::NoteLinesChanged() { emit LinesChanged(); }

int CSpotListBox::GetTopIndex() const { return verticalScrollBar()->value(); }

// An index outside the lines clears the selection. No signal is sent from here; SelectFromClick
// sends one for the user's own choices.
void CSpotListBox::SetCurSel(int index) {
    const int line = index >= 0 && index < m_nCount ? index : -1;
    if (line == m_nCurSel) return;
    m_nCurSel = line;
    viewport()->update();
}

QRect CSpotListBox::LineRect(int index) const {
    return QRect(0, (index - GetTopIndex()) * kLineHeight, viewport()->width(), kLineHeight);
}

void CSpotListBox::EnsureVisible(int index) {
    if (index < 0 || index >= m_nCount) return;
    QScrollBar* bar = verticalScrollBar();
    const int visible = std::max(1, viewport()->height() / kLineHeight);
    if (index < bar->value())
        bar->setValue(index);
    else if (index >= bar->value() + visible)
        bar->setValue(index - visible + 1);
}

// Lets a run of insertions and deletions cost one range update at the end. Holds do not nest: the
// first hold(false) releases them all.
void CSpotListBox::HoldScrollRange(bool hold) {
    m_bRangeHeld = hold;
    if (!hold && m_bRangeStale) UpdateScrollRange();
}

void CSpotListBox::LineCountChanged() {
    if (m_bRangeHeld)
        m_bRangeStale = true;
    else
        UpdateScrollRange();
}

void CSpotListBox::UpdateScrollRange() {
    m_bRangeStale = false;
    const int visible = std::max(1, viewport()->height() / kLineHeight);
    verticalScrollBar()->setPageStep(visible);
    // The range ends where the last page is full: 25 lines with 10 visible give 0 to 15. When
    // everything fits it is 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, m_nCount - visible));
}

void CSpotListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The count is the same, but the number of lines that fit may not be; going this way respects
    // a held range.
    LineCountChanged();
}

// ---- Drawing -------------------------------------------------------------------

void CSpotListBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setFont(PaletteFont());
    painter.setPen(kPaletteBlack);
    const int top = GetTopIndex();
    // The extra line is the one cut off by the bottom edge.
    const int last = std::min(m_nCount, top + viewport()->height() / kLineHeight + 1);
    for (int i = top; i < last; ++i) DrawItem(painter, i, LineRect(i), i == m_nCurSel);
    // The mark comes last because it inverts the pixels already painted, column lines included.
    DrawOverLines(painter);
    DrawInsertionMark(painter, m_nInsertMark);
}

void CSpotListBox::DrawItem(QPainter& painter, int index, const QRect& line, bool selected) {
    const SpotNode_t* node = spotListNth(index, m_pList);
    // The line count and the records are kept separately, so a line can be without a record.
    if (!node) return;
    const QRect r = line.adjusted(1, 1, -1, -1);
    DrawSwatchAndName(painter, node->rec, SwatchRect(r), r);
    if (selected) DrawSelectionFrame(painter, r);
}

QRect CSpotListBox::SwatchRect(const QRect& r) {
    return PaletteEdges(r.left(), r.top(), r.left() + kSwatchWidth, r.bottom() + 1);
}

void CSpotListBox::DrawSelectionFrame(QPainter& painter, const QRect& r) {
    painter.setPen(kPaletteBlack);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the -1.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

QRect CSpotListBox::DrawSwatchAndName(QPainter& painter, const SpotColor_t& rec, QRect swatch,
                                      const QRect& line) {
    // The box shows the ink with a black line along its right and bottom
    // edges: a black frame, then the colour over all of it but those two.
    swatch.translate(1, 0);
    painter.setPen(kPaletteBlack);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    painter.fillRect(swatch.adjusted(0, 0, -1, -1), PaletteScreenColor(rec.cmykEquiv));

    // QRect's right() and bottom() name the last pixel, while PaletteEdges wants one past it,
    // hence each + 1.
    const QRect text = PaletteEdges(swatch.right() + 1 + kNameGap, line.top(), line.right() + 1,
                                    line.bottom() + 1);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromLatin1(rec.name));
    return text;
}

void CSpotListBox::DrawOverLines(QPainter&) {}

// The last pixel a name may reach, against which the tooltip measures it.
int CSpotListBox::NameRight(int) const { return viewport()->width() - 1; }

bool CSpotListBox::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int line = LineFromPoint(help->globalPos(), false);
    // LineFromPoint can answer a line below the last one, so the count is checked here.
    const SpotNode_t* node = line >= 0 && line < m_nCount ? spotListNth(line, m_pList) : nullptr;
    if (node) {
        const QString name = QString::fromLatin1(node->rec.name);
        const QRect r = LineRect(line).adjusted(1, 1, -1, -1);
        // Where DrawSwatchAndName starts the name (a merge moves it further
        // right; the widest place is asked for, so a merged name counts).
        const int left = r.left() + 1 + kSwatchWidth + kNameGap +
                         (node->rec.merged && m_pList == &sepList ? kMergeNameIndent : 0);
        if (QFontMetrics(PaletteFont()).horizontalAdvance(name) > NameRight(line) - left) {
            QToolTip::showText(help->globalPos(), name, viewport(), LineRect(line));
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

QRect CSpotListBox::InsertionBand(int index) const {
    // Any index past the end means the place below the last line.
    const int i = std::min(index, m_nCount);
    const QRect line =
        i == m_nCount ? LineRect(m_nCount - 1).translated(0, kLineHeight) : LineRect(i);
    return PaletteEdges(line.left(), line.top() - kInsertBandHalf, line.right() + 1,
                        line.top() + kInsertBandHalf);
}

void CSpotListBox::DrawInsertionMark(QPainter& painter, int index) {
    if (index < 0 || m_nCount == 0) return;
    // A 50 % checkerboard inverted into what lies below, as the mark always
    // was, so it shows over every swatch and over the white between lines.
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(InsertionBand(index), QBrush(kPaletteWhite, Qt::Dense4Pattern));
    painter.restore();
}

// Only asks for the old and the new band to be repainted; paintEvent draws the mark later. An
// index of -1 removes it.
void CSpotListBox::DrawInsert(int index) {
    if (index == m_nInsertMark) return;
    if (m_nInsertMark >= 0 && m_nCount > 0) viewport()->update(InsertionBand(m_nInsertMark));
    if (index >= 0 && m_nCount > 0) viewport()->update(InsertionBand(index));
    m_nInsertMark = index;
}

// ---- Points and lines ----------------------------------------------------------

int CSpotListBox::LineFromPoint(QPoint screen, bool wholeWindow) const {
    const QRect area = wholeWindow
                           ? QRect(mapToGlobal(QPoint(0, 0)), size())
                           : QRect(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    if (!area.contains(screen)) return -1;
    // The result may be at or past the line count when the point is in the blank area; callers
    // must check it.
    return (screen.y() - area.top()) / kLineHeight + GetTopIndex();
}

// More than a query: a point just outside the lines scrolls the list, so repeated drag moves keep
// scrolling.
int CSpotListBox::ItemFromPoint(QPoint screen) {
    const QRect client(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    if (client.contains(screen)) {
        const int line = (screen.y() - client.top()) / kLineHeight + GetTopIndex();
        if (line < m_nCount) return line;
    } else if (screen.x() >= client.left() && screen.x() <= client.right()) {
        // Just above or below the lines the list scrolls one line toward
        // the point, and no line is under it.
        QScrollBar* bar = verticalScrollBar();
        if (screen.y() < client.top() && screen.y() >= client.top() - kLineHeight) {
            bar->setValue(bar->value() - 1);
            return -1;
        }
        // At the end of the range nothing scrolls, and the point goes on to the test below.
        if (screen.y() > client.bottom() && screen.y() <= client.bottom() + kLineHeight &&
            bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 1);
            return -1;
        }
    }
    const int line = LineFromPoint(screen, true);
    // The line right after the last is kept as "append": with 5 lines, 5 is a valid answer and 6
    // becomes -1.
    return line > m_nCount ? -1 : line;
}

// ---- The drag protocol ---------------------------------------------------------

bool CSpotListBox::BeginDrag(QPoint screen) {
    m_nInsertMark = -1;
    const QRect client(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    int line = -1;
    if (client.contains(screen)) {
        line = (screen.y() - client.top()) / kLineHeight + GetTopIndex();
        // The blank area shows no mark, but the drag still begins.
        if (line >= m_nCount) line = -1;
    }
    DrawInsert(line);
    return true;
}

namespace {

// A place to drop: index -1 means none, and list is null when there is no other list.
struct DropTarget_t {
    CSpotListBox* list;
    int index;
};

// The dragged list is asked first and may scroll; the other is asked only when that gives no line,
// over its whole window, and never scrolls here.
DropTarget_t FindDropTarget(CSpotListBox* list, QPoint screen) {
    const int here = list->ItemFromPoint(screen);
    if (here != -1) return {list, here};
    CSpotListBox* other = list->Other();
    return {other, other ? other->LineFromPoint(screen, true) : -1};
}

}  // namespace

bool CSpotListBox::Dragging(QPoint screen) {
    DrawInsert(-1);
    const DropTarget_t target = FindDropTarget(this, screen);
    // With the point over neither list the target is the other list at -1, which clears its mark.
    if (target.list) target.list->DrawInsert(target.index);
    return target.index != -1;
}

void CSpotListBox::CancelDrag(QPoint) {
    DrawInsert(-1);
    if (CSpotListBox* other = Other()) other->DrawInsert(-1);
}

void CSpotListBox::Dropped(int source, QPoint screen) {
    CancelDrag(screen);
    // source is a copy of the line number, so it outlasts the clearing of the selection.
    emit ClearSelectionRequested();
    if (source == -1) return;
    const DropTarget_t target = FindDropTarget(this, screen);
    const int d = target.index;
    if (d == -1 || !target.list) return;
    if (target.list == this && (d == source || d == source + 1)) {
        emit SelectLineRequested(d);
        return;
    }
    const SpotNode_t* node = spotListNth(source, m_pList);
    if (!node) return;
    // The table places the record by its own rules, not always at the line
    // dropped on; it is found again by its name, unique in a list.
    const std::string moved = node->rec.name;
    if (target.list == this) {
        if (m_pList == &sepList && spotIsCmykParent(&node->rec)) return;
        spotMoveWithin(m_pList, source, d, nullptr);
        // The table has kept the lines in step; these keep their number
        // equal to the records' all the same.
        DeleteLine(source);
        InsertLine(source < d ? d - 1 : d);
    } else if (m_pList == &sepList) {
        spotMoveToProcess(source, d);
    } else {
        spotMoveToSpot(source, d);
    }
    // Compares with the name copied before the move, so node is not touched after the table has
    // changed. Without a match nothing scrolls.
    int i = 0;
    for (const SpotNode_t* n = target.list->List()->head; n; n = n->next, ++i)
        if (moved == n->rec.name) return target.list->EnsureVisible(i);
}

// ---- Mouse and keys --------------------------------------------------------------

void CSpotListBox::SelectFromClick(int line) {
    if (line < 0 || line >= m_nCount) return;
    // Pressing the current line again sends no signal.
    if (line == m_nCurSel) return;
    SetCurSel(line);
    emit CurrentLineChanged();
}

void CSpotListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    DrawInsert(-1);
    // Taking the focus makes an open edit box of the separation list commit before the pressed
    // line is worked out.
    setFocus(Qt::MouseFocusReason);
    SelectFromClick(LineFromPoint(event->globalPosition().toPoint(), false));
    // Only arms the drag; mouseMoveEvent starts it once the pointer has gone far enough.
    m_bPressed = true;
    m_bDragging = false;
    m_ptPress = event->globalPosition().toPoint();
}

void CSpotListBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint screen = event->globalPosition().toPoint();
    if (m_bPressed && !m_bDragging) {
        if ((screen - m_ptPress).manhattanLength() < QApplication::startDragDistance()) return;
        // The press is used up even if BeginDrag refuses, so a refused drag is not tried again
        // until the next press.
        m_bPressed = false;
        // Starts from where the button went down, not from where the threshold was crossed.
        if (!BeginDrag(m_ptPress)) return;
        m_bDragging = true;
    }
    if (!m_bDragging) return;
    viewport()->setCursor(Dragging(screen) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

void CSpotListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_bPressed = false;
    if (m_bDragging) {
        m_bDragging = false;
        viewport()->unsetCursor();
        RunStep([&] { Dropped(m_nCurSel, event->globalPosition().toPoint()); });
        return;
    }
    // Reached by any left release that ends no drag, including the second one of a double-click
    // and the one after Escape cancelled a drag.
    RunStep([&] { Released(event->position().toPoint()); });
}

void CSpotListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    DrawInsert(-1);
    // Keeps a movement with the button still down from starting a drag after the double-click.
    m_bPressed = false;
    RunStep([&] { DoubleClicked(event->position().toPoint()); });
}

// Drops, releases and double-clicks pass through here, so an installed m_runStep can wrap each as
// one step; it has to call op itself for anything to happen.
void CSpotListBox::RunStep(const std::function<void()>& op) {
    if (m_runStep)
        m_runStep(op);
    else
        op();
}

void CSpotListBox::Released(QPoint) { DrawInsert(-1); }

void CSpotListBox::DoubleClicked(QPoint pos) {
    const int line = LineFromPoint(viewport()->mapToGlobal(pos), false);
    if (line < 0) return;
    // The direction follows from which table list is shown; the record goes to the end of the
    // other one.
    if (m_pList == &sepList)
        spotMoveToProcess(line, kSpotIndexEnd);
    else
        spotMoveToSpot(line, kSpotIndexEnd);
    emit ClearSelectionRequested();
}

void CSpotListBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // Ends the drag before the button is up, so the later release drops nothing.
            if (m_bDragging) {
                m_bDragging = false;
                viewport()->unsetCursor();
                CancelDrag(QCursor::pos());
            }
            event->accept();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            event->accept();
            // Also keeps std::clamp from getting an upper bound of -1, below its lower one.
            if (m_nCount == 0) return;
            const int step = event->key() == Qt::Key_Up ? -1 : 1;
            const int line = std::clamp(m_nCurSel < 0 ? 0 : m_nCurSel + step, 0, m_nCount - 1);
            SelectFromClick(line);
            EnsureVisible(line);
            return;
        }
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}
