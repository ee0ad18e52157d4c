#include "preview/csv.h"

#include <algorithm>

#include "preview/textfile.h"

namespace unitarc::preview {

Result<Sheet> parseCsv(std::string_view bytes, const SheetLimits& limits) {
    const std::string text = decodeText(bytes);
    Sheet sheet;
    std::vector<std::string> row;
    std::string field;
    std::size_t cells = 0;
    std::size_t textBytes = 0;

    auto endField = [&] {
        textBytes += field.size();
        row.push_back(std::move(field));
        field.clear();
        ++cells;
    };
    auto endRow = [&] {
        endField();
        while (!row.empty() && row.back().empty()) row.pop_back();
        sheet.columns = std::max(sheet.columns, static_cast<int>(row.size()));
        sheet.cells.push_back(std::move(row));
        row.clear();
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    bool rowStarted = false;  // a line end right at the end of the text makes no empty row
    while (i < n) {
        if (cells > limits.cells || textBytes > limits.textBytes)
            return Failure{"CSV text has more cells or text than a preview shows"};
        rowStarted = true;
        if (text[i] == '"') {
            // Quoted part: up to the lone closing quote; what follows it up to the separator
            // still belongs to the field, as spreadsheets read it.
            ++i;
            for (;;) {
                const std::size_t q = text.find('"', i);
                if (q == std::string::npos) {
                    field.append(text, i, std::string::npos);
                    i = n;
                    break;
                }
                field.append(text, i, q - i);
                if (q + 1 < n && text[q + 1] == '"') {
                    field += '"';
                    i = q + 2;
                } else {
                    i = q + 1;
                    break;
                }
            }
        }
        const std::size_t stop = text.find_first_of(",\r\n", i);
        field.append(text, i, (stop == std::string::npos ? n : stop) - i);
        if (stop == std::string::npos) break;
        i = stop + 1;
        if (text[stop] == ',') {
            endField();
            continue;
        }
        if (text[stop] == '\r' && i < n && text[i] == '\n') ++i;
        endRow();
        rowStarted = false;
    }
    if (rowStarted) endRow();
    if (cells > limits.cells || textBytes > limits.textBytes)
        return Failure{"CSV text has more cells or text than a preview shows"};
    sheet.rows = static_cast<int>(sheet.cells.size());
    return sheet;
}

}  // namespace unitarc::preview
