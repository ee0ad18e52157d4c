/*
 * Runs the PDF check in a process of its own: the job writes its start mark and flushes it before
 * the engine loads the document, then writes 0 and the page count, or 1 and an error code; main
 * hands the job to runJob under the name "pdf".
 */
#include "previews/pdfprobe.h"

#include <QPdfDocument>
#include <QString>

#include <array>

namespace unitarc::ui {

void pdfProbeJob(preview::detail::Writer& out, const std::vector<std::string>& args) {
    out.number(kPdfProbeStarted);
    out.flush();
    // Anything but one path is reported as FileNotFound.
    if (args.size() != 1) {
        out.number(1);
        out.number(static_cast<std::uint32_t>(QPdfDocument::Error::FileNotFound));
        return;
    }
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(QString::fromStdString(args[0]));
    if (error != QPdfDocument::Error::None) {
        out.number(1);
        out.number(static_cast<std::uint32_t>(error));
        return;
    }
    const int pages = document.pageCount();
    // The size is discarded; the engine only has to measure page 0.
    if (pages > 0) document.pagePointSize(0);
    out.number(0);
    out.number(static_cast<std::uint32_t>(pages));
}

}  // namespace unitarc::ui

int main(int argc, char** argv) {
    static constexpr std::array jobs{unitarc::preview::detail::JobEntry{"pdf", unitarc::ui::pdfProbeJob}};
    return unitarc::preview::detail::runJob(argc, argv, jobs);
}
