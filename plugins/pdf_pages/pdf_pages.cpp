// The page count of a PDF file, for callers that load this module when they first need it.
#include <QPdfDocument>
#include <QString>

extern "C" __attribute__((visibility("default"))) int vorlen_pdf_page_count(const char* utf8Path) {
    if (!utf8Path) {
        return -1;
    }
    QPdfDocument document;
    if (document.load(QString::fromUtf8(utf8Path)) != QPdfDocument::Error::None) {
        return -1;  // damaged, locked or unreadable
    }
    const int pages = document.pageCount();
    document.close();
    return pages > 0 ? pages : -1;
}
