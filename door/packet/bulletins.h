#pragma once
// Which of the bulletin folder's files are bulletins: the door sends them,
// and the installation check looks at the same files.
#include <string>
#include <vector>

namespace volmar {

// A file of a DOS listing of the bulletin folder: its name as listed
// (name and extension in columns 1 to 12) and its date MM-DD-YY.
struct ListedFile {
  std::string name;
  std::string date;
};
// The files of a listing's lines ("." and "..", headings and totals left out).
std::vector<ListedFile> listedFiles(const std::vector<std::string>& listing);

// The bulletin's number when the listed name is the bulletin prefix (the
// last part of `bulletinPath`) and a number, "" when the file is no
// bulletin to send: another file, or a graphics (G) or colour (C) edition.
std::string bulletinNumber(const std::string& bulletinPath, const std::string& listedName);

}  // namespace volmar
