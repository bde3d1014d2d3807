// CSeparationListBox: the palette's top list, the separation list, with
// its three value columns "Sep#", "Opac" and "Ovp", and editing in place.
//
// The columns start at m_xSep (from the palette's heading pictures),
// m_xSep + 24 and m_xSep + 64. A press on a value column never starts a
// drag; a double-click on "Sep#" or "Opac" of the selected line opens an
// edit box over the cell (id 2000), which commits when it loses the
// keyboard focus (a click elsewhere: another control, the palette's own
// ground, another window) or on the palette's Enter, and closes unwritten
// on Escape. A release or double-click on
// "Ovp" of the selected line toggles the overprint; a double-click there is
// no more than its first click's toggle. The box never outlives the cell it
// was opened over: a scroll or a resize commits it, a change of the lines
// closes it unwritten. Process parents are
// drawn grey and can be neither dragged nor edited; the opacity and
// overprint of every special record (spotIsSpecial) are left alone.
#pragma once

#include <string>

#include "palette/spot_list_box.h"

class QLineEdit;

class CSeparationListBox : public CSpotListBox {
    Q_OBJECT

public:
    // The "Opac" and "Ovp" columns' distances from "Sep#".
    static constexpr int kOpacityOffset = 24;
    static constexpr int kOverprintOffset = 64;
    // At most this many characters of an edit are read.
    static constexpr int kEditTextMax = 31;

    // The separation list's records, control `id` of `parent`.
    CSeparationListBox(int id, QWidget* parent);

    // Sets the "Sep#" column's left edge (client pixels; negative: 0) and
    // the two after it.
    void SetSepColumn(int x);
    int SepColumn() const { return m_xSep; }
    int OpacityColumn() const { return m_xOpacity; }
    int OverprintColumn() const { return m_xOverprint; }

    // The column at a viewport point: -1 outside the lines' area or left of
    // "Sep#"; 0 "Sep#", 1 "Opac", 2 "Ovp".
    int HitColumn(QPoint pos) const;

    bool BeginDrag(QPoint screen) override;

    // Opens the edit box over column `column` (0 separation text,
    // 1 opacity) of record `index`; refused silently for a process
    // parent's separation text and a special record's opacity.
    void StartEdit(int column, int index);
    // Writes a changed edit into the table (a refused text beeps) and
    // closes the box; nothing without an open edit.
    void CommitEdit();
    // Closes the edit box leaving the record as it was (Escape).
    void CancelEdit();
    // Flips the overprint of record `index`, unless it is special.
    void ToggleOverprint(int index);

    QLineEdit* EditBox() const { return m_pEdit; }
    int EditColumn() const { return m_nEditColumn; }
    int EditIndex() const { return m_nEditIndex; }

    // Repaints every line at once.
    void RedrawNow();

signals:
    // A record was changed in place (an overprint flipped, an edit
    // written: changed) or an edit was refused (not changed); either way the
    // list wants repainting at once.
    void RecordEdited(bool changed);
    // The edit box has closed; the keyboard focus it held is free.
    void EditClosed();

protected:
    void DrawItem(QPainter& painter, int index, const QRect& line, bool selected) override;
    void DrawOverLines(QPainter& painter) override;
    void DoubleClicked(QPoint pos) override;
    void Released(QPoint pos) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void NoteLinesChanged() override;
    void scrollContentsBy(int dx, int dy) override;
    int NameRight(int index) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The merge bracket in S, which it moves 14 pixels right.
    void DrawMergeBracket(QPainter& painter, QRect* swatch, bool nextMerged);
    void DrawValueColumns(QPainter& painter, const SpotColor_t& rec, const QRect& text);
    void DrawColumnLines(QPainter& painter);
    // The palette selection's line when it is in this list (the current
    // line: the selection of either list is its current line), else -1.
    int SelectedLine() const { return GetCurSel(); }
    void CloseEdit();
    // Writes the edit's text into record `node` at `index`.
    void WriteEdit(SpotNode_t* node, int index, int column, const std::string& text);

    int m_xSep = 0;
    int m_xOpacity = kOpacityOffset;
    int m_xOverprint = kOverprintOffset;
    QLineEdit* m_pEdit = nullptr;  // a child of the viewport while an edit is open
    int m_nEditColumn = -1;
    int m_nEditIndex = -1;
};
