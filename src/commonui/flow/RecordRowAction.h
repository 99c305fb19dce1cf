#pragma once

#include <QUuid>

// Runs one of a record list's row actions (abort, retry, delete) on the
// record shown in `row`; a row that no longer holds a record does nothing.
template <typename Model>
void actOnRecordRow(Model& model, int row, void (Model::*action)(const QUuid&)) {
    const auto records = model.records();
    if (row >= 0 && row < records.size())
        (model.*action)(records[row].id);
}
