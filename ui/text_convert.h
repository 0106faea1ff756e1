// Conversions between plain text and the HTML of descriptions and licenses.
#pragma once

// True when a "<" directly followed by "/" has a ">" 2 to 19 bytes after
// the "<": any closing tag such as </b> or </p> makes a text count as HTML.
bool HasClosingTag(const char* text);

// Rewrites a plain text in place as HTML: a default font, runs of blank
// lines as <br>, runs of spaces kept with &nbsp;.  The buffer must have room
// for 6 x its text length + 256 bytes.  Unchanged when memory runs out.
void TextToHtml(char* buffer);

// A plain text made safe for the browser: every "<" except those of <br>
// and <p> becomes "&lt;", so that "<https://...>" or "<year>" are shown, not
// taken for tags.  A new MemAlloc buffer (MemFree), or null when memory runs
// out.
char* EscapePlainText(const char* text);

// A plain form of a text for a text box.  An HTML text loses its tags and
// its source line breaks; <br>, </p>, paragraphs, headings and list items
// keep their own lines; the common entities (&lt; &gt; &amp; &quot; &nbsp;
// &copy; ..., numeric ones) become their characters in the ANSI code page,
// unknown ones are dropped.  A plain text keeps its line breaks and everything
// in angle brackets except <br> and <p>.  Runs of spaces fold to one.  The
// result is at most twice as long as the text (a line break where a short
// block tag was).  A new MemAlloc buffer the caller frees with
// MemFree, or null when memory runs out.
char* HtmlToText(const char* text);
