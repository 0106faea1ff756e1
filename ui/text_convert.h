// Conversions between plain text and the HTML of descriptions and licenses.
#pragma once

// True when a "<" directly followed by "/" has a ">" 2 to 19 bytes after
// the "<": any closing tag such as </b> or </p> makes a text count as HTML.
bool HasClosingTag(const char* text);

// Rewrites a plain text in place as HTML: a default font, runs of blank
// lines as <br>, runs of spaces kept with &nbsp;.  The buffer must have room
// for 6 x its text length + 256 bytes.  Unchanged when memory runs out.
void TextToHtml(char* buffer);

// A plain form of an HTML text (tags dropped, <br> and </p> as line
// breaks, entities dropped, spaces folded); a new MemAlloc buffer the caller
// frees with MemFree, or null when memory runs out.
char* HtmlToText(const char* text);
