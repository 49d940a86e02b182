// Characters with the Unicode White_Space property, as the host trims a PIN. (JavaScript's
// own trim() differs: it removes U+FEFF and keeps U+0085.)
const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
  0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

export function trimUnicodeWhitespace(text) {
  const chars = [...text];
  let start = 0;
  let end = chars.length;
  while (start < end && WHITE_SPACE.has(chars[start].codePointAt(0))) start++;
  while (end > start && WHITE_SPACE.has(chars[end - 1].codePointAt(0))) end--;
  return chars.slice(start, end).join('');
}
