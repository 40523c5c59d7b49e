// htmlText: what a piece of HTML reads as once its markup is taken away.
//
// The HTML is read as a browser reads it (htmlReader.h), and its text is
// what remains: each tag (start or end), comment, doctype and processing
// instruction is one space; the text of <script> and <style> is none;
// character references are decoded as in text, by HTML's own table. Then
// every run of white space is one space, and the text is trimmed. Any bytes
// read; nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace pavimero {

// The plain text of `html`.
std::string plainText(std::string_view html);

}  // namespace pavimero
