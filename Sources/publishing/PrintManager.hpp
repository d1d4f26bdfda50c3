#pragma once
// Printing a window's tree through the print dialog, tiled over sheets or fitted to one, and
// saving it as a one-page PDF. Both take the window's current layout and the print settings
// at the moment they start; the dialogs go through the shell's ModalPrompter. Main thread only.
#include <optional>

#include <QByteArray>
#include <QString>

#include "publishing/PrintLayout.hpp"

class QPrinter;
class QuillometSettings;
class QuillometViewModel;
struct TreePicture;

namespace PrintManager {

inline constexpr const char* pdfDialogTitle = "Export Family Tree as PDF";
inline constexpr const char* pdfDialogPrompt = "Export";
inline constexpr const char* pdfSaveFailedPrefix = "The PDF could not be saved: ";

// Prints the window's tree; nothing without a tree or a focus person, or when the user cancels
// the print dialog.
void printTree(QuillometViewModel& viewModel, const QuillometSettings& settings);
void printTree(QuillometViewModel& viewModel);

// Asks for a file name and writes the window's tree as a one-page PDF into it; nothing without
// a tree or a focus person, or when the user cancels. A failed write leaves any earlier file
// of that name untouched and becomes the window's error.
void exportPDF(QuillometViewModel& viewModel, const QuillometSettings& settings);
void exportPDF(QuillometViewModel& viewModel);

// Sets the printer's paper, orientation and 20-point margins for `picture` and answers the
// sheets the tree needs on that paper.
PrintLayout::PageGeometry preparePrinter(QPrinter& printer, const TreePicture& picture);

// Paints the sheets the printer's page range asks for (all when it names none); answers how
// many were painted.
int printPages(QPrinter& printer, const TreePicture& picture, const PrintLayout::PageGeometry& geometry);

// The one-page PDF of `picture`.
QByteArray renderPDF(const TreePicture& picture);

// Writes the PDF of `picture` to `path` as a whole: into a file beside it, renamed over it
// when complete. Answers the reason on failure.
std::optional<QString> writePDF(const QString& path, const TreePicture& picture);

}  // namespace PrintManager
