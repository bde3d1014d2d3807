#include "palette/separation_list_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>

#include "host_services/host_services.h"
#include "palette/palette_look.h"
#include "resources/dialog105.h"
#include "table/spot_table.h"

namespace {

// A merged record's swatch and name stand this much further right, behind
// the bracket that joins it to the plate above.
constexpr int kMergeIndent = 14;
// The bracket's vertical stroke, from the swatch's left edge.
constexpr int kBracketX = 4;
// The bracket starts this far above its line, to join the line above.
constexpr int kBracketRise = 3;
// The "x" of the "Ovp" column stands this far into the column.
constexpr int kOverprintMarkX = 4;
// The opacity a user may give an ink.
constexpr float kOpacityMax = 5.0f;

// A line from `from` toward `to`, leaving out the end point, as the bracket
// has always been drawn. REQUIRES: a horizontal or vertical line.
void DrawLineOpenEnd(QPainter& painter, QPoint from, QPoint to) {
    if (from == to) return;
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()),
                      (to.y() > from.y()) - (to.y() < from.y()));
    painter.drawLine(from, to - step);
}

// Numbers in the columns and the edit box are written with the point in
// every locale, as the print block writes them: "%.2f" of the C locale.
QString FormatOpacity(float v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, static_cast<double>(v),
                                         std::chars_format::fixed, 2);
    return QString::fromLatin1(text, ec == std::errc() ? end - text : 0);
}

// The opacity in `text`: it starts with a digit or a point, its leading
// part reads as a number as "%f" of the C locale reads it (the rest is
// ignored, unless a comma right after the number shows a decimal comma,
// which would silently cut the value) and that lies in 0 .. 5.
bool ParseOpacity(const std::string& text, float* out) {
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!cLocale) return false;
    char* end = nullptr;
    const float v = strtof_l(text.c_str(), &end, cLocale);
    if (end == text.c_str() || *end == ',') return false;
    if (!(v >= 0 && v <= kOpacityMax)) return false;
    *out = v;
    return true;
}

}  // namespace

CSeparationListBox::CSeparationListBox(int id, QWidget* parent)
    : CSpotListBox(&sepList, id, parent) {}

void CSeparationListBox::SetSepColumn(int x) {
    m_xSep = x < 0 ? 0 : x;
    m_xOpacity = m_xSep + kOpacityOffset;
    m_xOverprint = m_xSep + kOverprintOffset;
    viewport()->update();
}

int CSeparationListBox::HitColumn(QPoint pos) const {
    if (!viewport()->rect().contains(pos) || pos.x() < m_xSep) return -1;
    if (pos.x() < m_xOpacity) return 0;
    if (pos.x() < m_xOverprint) return 1;
    return 2;
}

void CSeparationListBox::RedrawNow() { viewport()->repaint(); }

// ---- Drawing -------------------------------------------------------------------

void CSeparationListBox::DrawItem(QPainter& painter, int index, const QRect& line, bool selected) {
    const SpotNode_t* node = spotListNth(index, m_pList);
    if (!node) {
        DrawColumnLines(painter);
        return;
    }
    const bool nextMerged = node->next && node->next->rec.merged;
    const QRect r = line.adjusted(1, 1, -1, -1);
    QRect swatch = SwatchRect(r);
    if (node->rec.merged) DrawMergeBracket(painter, &swatch, nextMerged);
    const QRect text = DrawSwatchAndName(painter, node->rec, swatch, r);
    DrawValueColumns(painter, node->rec, text);
    if (selected) DrawSelectionFrame(painter, r);
}

void CSeparationListBox::DrawMergeBracket(QPainter& painter, QRect* swatch, bool nextMerged) {
    const int h = swatch->height();
    painter.fillRect(*swatch, kPaletteWhite);
    const int x = swatch->left() + kBracketX;
    const int y0 = swatch->top() - kBracketRise;
    const int ym = y0 + h / 2 + 2;
    swatch->translate(kMergeIndent, 0);
    painter.setPen(kPaletteBlack);
    DrawLineOpenEnd(painter, QPoint(x, y0), QPoint(x, ym));
    DrawLineOpenEnd(painter, QPoint(x, ym), QPoint(swatch->left(), ym));
    if (nextMerged) DrawLineOpenEnd(painter, QPoint(x, ym), QPoint(x, ym + h / 2 + 2));
}

void CSeparationListBox::DrawValueColumns(QPainter& painter, const SpotColor_t& rec,
                                          const QRect& text) {
    const QPen kept = painter.pen();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    auto at = [&](int x) {
        return PaletteEdges(x, text.top(), text.right() + 1, text.bottom() + 1);
    };

    // The white cuts a long name off before the first column.
    painter.fillRect(at(m_xSep - 4), kPaletteWhite);
    painter.setPen(spotIsCmykParent(&rec) ? PaletteGreyText() : kPaletteBlack);
    char layer[kSpotLayerTextSize];
    spotFormatLayer(&rec, layer);
    painter.drawText(at(m_xSep), flags, QString::fromLatin1(layer));

    painter.setPen(spotIsSpecial(&rec) ? PaletteGreyText() : kPaletteBlack);
    painter.drawText(at(m_xOpacity), flags, FormatOpacity(rec.opacity));
    if (rec.overprint)
        painter.drawText(at(m_xOverprint + kOverprintMarkX), flags, QStringLiteral("x"));

    painter.setPen(kept);
    DrawColumnLines(painter);
}

void CSeparationListBox::DrawColumnLines(QPainter& painter) {
    painter.setPen(kPaletteBlack);
    const int bottom = viewport()->height() - 1;
    for (int x : {m_xSep, m_xOpacity, m_xOverprint}) painter.drawLine(x - 2, 0, x - 2, bottom);
}

void CSeparationListBox::DrawOverLines(QPainter& painter) { DrawColumnLines(painter); }

// The white before the "Sep#" column cuts the name off.
int CSeparationListBox::NameRight(int) const { return m_xSep - 4; }

// ---- Dragging and the mouse ------------------------------------------------------

bool CSeparationListBox::BeginDrag(QPoint screen) {
    DrawInsert(-1);
    // A press on a value column belongs to editing.
    if (HitColumn(viewport()->mapFromGlobal(screen)) >= 0) return false;
    const SpotNode_t* node = spotListNth(ItemFromPoint(screen), m_pList);
    if (node && spotIsCmykParent(&node->rec)) return false;
    return CSpotListBox::BeginDrag(screen);
}

void CSeparationListBox::Released(QPoint pos) {
    DrawInsert(-1);
    const int line = SelectedLine();
    if (line >= 0 && HitColumn(pos) == 2) ToggleOverprint(line);
}

void CSeparationListBox::DoubleClicked(QPoint pos) {
    const int line = SelectedLine();
    const int column = HitColumn(pos);
    if (line >= 0 && (column == 0 || column == 1)) {
        StartEdit(column, line);
        return;
    }
    if (line >= 0 && column == 2) {
        ToggleOverprint(line);
        return;
    }
    // The first click of the two has toggled already (and so cleared the
    // selection): the second one must not send the record away.
    if (column == 2) return;
    CSpotListBox::DoubleClicked(pos);
}

// ---- Editing in place --------------------------------------------------------------

void CSeparationListBox::ToggleOverprint(int index) {
    SpotNode_t* node = spotListNth(index, &sepList);
    if (!node || spotIsSpecial(&node->rec)) return;
    emit ClearSelectionRequested();
    node->rec.overprint = node->rec.overprint ? 0 : 1;
    emit RecordEdited(true);
}

void CSeparationListBox::StartEdit(int column, int index) {
    const SpotNode_t* node = spotListNth(index, &sepList);
    if (!node) return;
    if (column == 0 && spotIsCmykParent(&node->rec)) return;
    if (column == 1 && spotIsSpecial(&node->rec)) return;
    emit ClearSelectionRequested();

    const int top = (index - GetTopIndex()) * kLineHeight + 1;
    QString text;
    QRect cell;
    if (column == 0) {
        cell = PaletteEdges(m_xSep - 1, top, m_xOpacity - 2, top + 15);
        char layer[kSpotLayerTextSize];
        spotFormatLayer(&node->rec, layer);
        text = QString::fromLatin1(layer);
    } else {
        cell = PaletteEdges(m_xOpacity - 1, top, m_xOverprint - 2, top + 15);
        text = FormatOpacity(node->rec.opacity);
    }
    CloseEdit();

    auto* edit = new QLineEdit(viewport());
    edit->setObjectName(QString::number(idPaletteEditBox));
    edit->setFont(PaletteFont());
    edit->setFrame(false);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid black; padding: 0px; "
                       "background: white; color: black; }"));
    edit->setGeometry(cell);
    edit->setText(text);
    edit->setSelection(0, 32);
    edit->installEventFilter(this);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    m_pEdit = edit;
    m_nEditColumn = column;
    m_nEditIndex = index;
}

void CSeparationListBox::CommitEdit() {
    if (!m_pEdit) return;
    const bool changed = m_pEdit->isModified();
    const std::string text = m_pEdit->text().left(kEditTextMax).toLatin1().toStdString();
    const int index = m_nEditIndex;
    const int column = m_nEditColumn;
    // Closed first: what the table does next may change the lines.
    CloseEdit();
    SpotNode_t* node = changed ? spotListNth(index, &sepList) : nullptr;
    if (!node) return;
    RunStep([&] { WriteEdit(node, index, column, text); });
}

void CSeparationListBox::WriteEdit(SpotNode_t* node, int index, int column,
                                   const std::string& text) {
    bool accepted = false;
    if (column == 0) {
        SpotColor_t copy = node->rec;
        if (spotParseLayer(text.c_str(), &copy)) {
            copy.merged = spotLayerTaken(&copy) ? 1 : 0;
            // A conversion the process list refuses changes nothing.
            const ASInt16 converted = processList.count;
            spotUpdate(index, node, &copy);
            accepted = copy.code != spotCodeProcess || processList.count > converted;
        }
    } else if (float v = 0; ParseOpacity(text, &v)) {
        node->rec.opacity = v;
        accepted = true;
    }
    emit RecordEdited(accepted);
    if (!accepted) AVSysBeep(0);
}

void CSeparationListBox::NoteLinesChanged() {
    // The record the box was opened for may stand elsewhere now.
    if (m_pEdit) CloseEdit();
    CSpotListBox::NoteLinesChanged();
}

void CSeparationListBox::scrollContentsBy(int dx, int dy) {
    CommitEdit();
    CSpotListBox::scrollContentsBy(dx, dy);
}

void CSeparationListBox::resizeEvent(QResizeEvent* event) {
    CommitEdit();
    CSpotListBox::resizeEvent(event);
}

void CSeparationListBox::CloseEdit() {
    QLineEdit* edit = m_pEdit;
    // Cleared first: the focus the closing box gives up commits nothing.
    m_pEdit = nullptr;
    m_nEditIndex = -1;
    m_nEditColumn = -1;
    if (!edit) return;
    edit->removeEventFilter(this);
    edit->hide();
    edit->deleteLater();
    emit EditClosed();
}

void CSeparationListBox::CancelEdit() {
    if (m_pEdit) CloseEdit();
}

bool CSeparationListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape abandons what was typed: the cell keeps its value.
        CancelEdit();
        return true;
    }
    if (watched == m_pEdit && event->type() == QEvent::FocusOut) CommitEdit();
    return CSpotListBox::eventFilter(watched, event);
}
