// Reading the device's identification answers: the scan of an answer line and the scheme patterns.
#pragma once

#include <cstddef>
#include <string>

struct ScanField {
    char *text;
    std::size_t size;
};

// Scans `text` against `pattern` as scanf does with %s: a blank in the pattern matches any run of blanks
// (or none); %s skips blanks and takes one run of non-blank characters, cut to fit its field; any other
// character must match itself. Each field is stored as soon as it is taken and the first mismatch ends
// the scan, so later fields keep what they held. Returns the number of fields stored.
int ScanText(const char *text, const char *pattern, ScanField *fields, int fieldCount);

// The provisioning scheme whose pattern the scheme line holds (the first pattern found, in the order
// YPIF, tagged, key-only), or -1 for none.
int FindScheme(const char *schemeLine);

// What identification failed to read for a detector to be provisioned: empty when the serial number is
// there and the MAC is 16 hexadecimal digits, else the words of the full message ("Identification
// incomplete: ...") ending with the front end's advice to try again.
std::string MissingIdentity(const char *serialNumber, const char *macAddress);
