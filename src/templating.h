// templating: HTML pages with template tag lines, and the inputs of repeated
// pages.
//
// A tag line is a line holding both "<pavimero-template" and
// "</pavimero-template>". It is replaced, line ending included, by its
// template filled once per entry of its data file; every other line reaches
// the page exactly as written, with its own line ending. Template and data
// paths are relative to "./webInput/". A tag without an html or data value
// stops the build naming the page and line; text beside a tag is dropped with
// a warning.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "dataEntries.h"
#include "readPavimeroConfig.h"
#include "substitution.h"

struct TemplateParameters {
  std::string templatePath;       // the html attribute's value
  std::string data;               // the data attribute's value
  bool htmlWithoutValue = false;  // the last html attribute had no "="
  bool dataWithoutValue = false;
  bool textBeside = false;  // the line holds more than white space outside the tag
};

// The attributes of one tag line (without its line ending). Attributes are
// read between "<pavimero-template" and the first ">" after it, split at runs
// of spaces and tabs; a value is what follows the first "=", without double
// quotes. A later attribute of the same name counts over an earlier one.
TemplateParameters getTemplateParameters(std::string_view line);

// The built page `folderPath` + "/" + `filename`; stops the build on a read
// failure or a broken tag.
std::string putTemplates(std::string_view folderPath, std::string_view filename);

// The same, appended to `out` (which may hand the page on as it grows).
// With `memo`, a data file used by several tags is decoded once while its
// bytes stay the same.
void putTemplates(std::string_view folderPath, std::string_view filename, TextOut& out,
                  DataFileMemo* memo = nullptr);

// Appends to `out` the page `text`, read from `pagePath`, with its tag lines
// replaced; stops the build like putTemplates.
void appendBuiltPage(TextOut& out, std::string_view pagePath, std::string_view text,
                     DataFileMemo* memo = nullptr);

// The template "./webInput/" + `templatePath` filled once per entry of the
// data file "./webInput/" + `dataPath`; the template is read first.
std::string useTemplate(std::string_view templatePath, std::string_view dataPath);

// Appends what useTemplate gives to `out`.
void appendTemplate(TextOut& out, std::string_view templatePath, std::string_view dataPath,
                    DataFileMemo* memo = nullptr);

// The page template and the entries of one repeated-pages record, both under
// "./webInput/"; the template is read first.
std::pair<std::string, DataEntries> getHtmlAndDataFromRepeatPages(const RepeatPages& page);
