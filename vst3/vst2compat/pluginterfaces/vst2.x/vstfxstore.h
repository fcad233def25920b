// The bank layout of the VST 2 ".fxb" chunk format, which JUCE's VST3 client needs when
// it keeps VST 2 compatible class identifiers (JUCE_VST3_CAN_REPLACE_VST2) and wraps the
// VST3 state in that format. The VST 2 headers are not part of Debian's JUCE package, so
// the one structure the client uses is declared here. JUCE includes this file inside its
// own namespace: it must include nothing itself.
//
// All fields are big-endian on disk; the client converts them. The header before the chunk
// is 160 bytes.

#pragma once

struct fxBank
{
    int chunkMagic;  // "CcnK"
    int byteSize;    // size of this bank, excluding chunkMagic and byteSize
    int fxMagic;     // "FBCh" for an opaque chunk
    int version;     // format version (1 or 2)
    int fxID;        // the plug-in's unique ID
    int fxVersion;   // the plug-in's version
    int numPrograms; // programs in the bank
    char future[128];
    union
    {
        struct
        {
            int size;      // chunk size in bytes
            char chunk[8]; // first bytes of the chunk; the rest follows
        } data;
    } content;
};
