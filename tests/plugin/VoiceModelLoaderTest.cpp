// Finding the Voice model: each place in turn until one loads, the digest the build writes
// beside its copies, and what the user is told on stderr.

#include "SettingsTestProcessor.h"

#include "plugin/ModelDigest.h"
#include "plugin/QuellumProcessor.h"
#include "plugin/VoiceModelLoader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

using morvane::audio::Dereverberation;
using morvane::audio::QuellumProcessor;
using morvane::audio::VoiceModelLoader;
using morvane::testing::TemporaryRoots;

namespace
{

// Runs the model loader and the digest functions against real files that place() and the tests
// write under temporary bundle, system and user roots. Copies derive from the shipped model and
// carry the shipped model's digest file, so a damaged copy disagrees with the digest beside it.
// The table test checks the loader's result first, then builds a QuellumProcessor over the same
// files and compares what it writes to stderr. The other tests work on the user's copy or a small
// file of their own. The files on disk are the shared state, so what one step leaves there decides
// what the next one sees.
juce::File shippedModel()
{
    return juce::File(QUELLUM_SHIPPED_MODEL_DIR).getChildFile("QuellumDialogue.rna");
}

/** The shipped model's bytes with one bit flipped at position: a copy the engine still takes. */
juce::MemoryBlock flipped(std::size_t position)
{
    juce::MemoryBlock bytes;
    shippedModel().loadFileAsData(bytes);
    // XOR with 1 toggles the lowest bit, so the byte differs whatever it held and the size stays
    // the same. The position must lie inside the file; callers derive it from a size they have
    // read.
    static_cast<char*>(bytes.getData())[position] ^= 0x01;
    return bytes;
}

enum class Copy
{
    none,
    good,
    flipped,
    truncated,
};

/** Puts a copy of the shipped model at model, and the build's digest file beside it. */
void place(juce::File const& model, Copy copy, bool withDigest)
{
    // Leaves neither model, digest nor folder, so withDigest has no effect here.
    if (copy == Copy::none)
        return;
    // A failed ASSERT returns from place() alone; the calling test records the failure and carries
    // on.
    ASSERT_TRUE(model.getParentDirectory().createDirectory());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(shippedModel().loadFileAsData(bytes));
    // For a model of 1000 bytes, the flipped copy differs in byte 500 and the truncated one keeps
    // bytes 0 to 499.
    if (copy == Copy::flipped)
        bytes = flipped(bytes.getSize() / 2);
    if (copy == Copy::truncated)
        bytes.setSize(bytes.getSize() / 2);
    ASSERT_TRUE(model.replaceWithData(bytes.getData(), bytes.getSize()));
    if (withDigest)
    {
        // The digest belongs to the shipped bytes, not to those just written: a good copy matches
        // it, a flipped or truncated one cannot.
        ASSERT_TRUE(morvane::platform::digestFileOf(shippedModel()).copyFileTo(morvane::platform::digestFileOf(model)));
    }
}

class VoiceModelLoaderTest : public ::testing::Test
{
protected:
    juce::File inBundle() const
    {
        // Spelled out by hand rather than asked of the loader, so comparing it with the loaded
        // file also checks where the loader looks.
        return roots.roots.bundle.getChildFile("Contents/Resources").getChildFile(QuellumProcessor::modelPath);
    }
    juce::File inSystem() const
    {
        return roots.roots.systemData.getChildFile("Morvane").getChildFile(QuellumProcessor::modelPath);
    }
    juce::File inUser() const
    {
        return roots.roots.userData.getChildFile("Morvane").getChildFile(QuellumProcessor::modelPath);
    }

    // Declared before the roots, so JUCE is initialised before they are made and shut down after
    // they are gone.
    juce::ScopedJuceInitialiser_GUI framework;
    TemporaryRoots roots;
};

std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    juce::StringArray split;
    split.addLines(juce::String(text));
    // Blank lines go, so the number of lines equals the number of messages.
    split.removeEmptyStrings();
    for (auto const& line : split)
        lines.push_back(line.toStdString());
    return lines;
}

} // namespace

TEST_F(VoiceModelLoaderTest, EachPlaceIsTriedUntilOneLoadsAndEveryRefusalIsNamedWithItsReason)
{
    // The values index the files array below; nowhere is 3 and picks the empty juce::File, which
    // is what the result holds when nothing loaded.
    enum Place
    {
        bundle,
        system,
        user,
        nowhere,
    };
    struct Case
    {
        char const* name;
        Copy bundleCopy;
        bool bundleDigest;
        Copy systemCopy;
        Copy userCopy;
        bool userDigest;
        Place loaded;
        /** One expected stderr line each: the place it names (nowhere: none) and a text in it. */
        std::vector<std::pair<Place, char const*>> lines;
    };
    // Lines are expected in search order, with the processor's own line last. When every copy is
    // damaged, that makes three refusals and one closing line. When the user's copy alone exists
    // and is refused, the closing line also lists the places without a file.
    std::vector<Case> const cases{
        {"the bundle's copy loads, nothing said", Copy::good, true, Copy::none, Copy::good, false, bundle, {}},
        {"a damaged bundle copy gives way to the user's model", Copy::flipped, true, Copy::none, Copy::good, false,
         user, {{bundle, "does not match its digest (QuellumDialogue.rna.sha256)"}}},
        {"a bundle copy without its digest gives way", Copy::good, false, Copy::none, Copy::good, false, user,
         {{bundle, "no digest file (QuellumDialogue.rna.sha256)"}}},
        {"a model the engine refuses gives way", Copy::none, false, Copy::truncated, Copy::good, false, user,
         {{system, "truncated"}}},
        {"a user's model without a digest loads as it is", Copy::none, false, Copy::none, Copy::good, false, user, {}},
        {"a user's model that does not match its digest is refused", Copy::none, false, Copy::none, Copy::flipped,
         true, nowhere,
         {{user, "does not match its digest"}, {nowhere, "no Voice model loaded (no file at "}}},
        {"every copy damaged", Copy::flipped, true, Copy::truncated, Copy::flipped, true, nowhere,
         {{bundle, "does not match its digest"},
          {system, "truncated"},
          {user, "does not match its digest"},
          {nowhere, "no Voice model loaded; Voice mode passes the audio unchanged"}}},
        {"no model anywhere", Copy::none, false, Copy::none, Copy::none, false, nowhere,
         {{nowhere, "Voice mode passes the audio unchanged"}}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, the good bundle copy of the first row would still be there and load in the
        // rows after it.
        ASSERT_TRUE(roots.root.deleteRecursively() && roots.root.createDirectory());
        place(inBundle(), c.bundleCopy, c.bundleDigest);
        place(inSystem(), c.systemCopy, false);
        place(inUser(), c.userCopy, c.userDigest);
        juce::File const files[] = {inBundle(), inSystem(), inUser(), juce::File()};

        Dereverberation engine;
        // Runs before stderr is captured, so the lines counted below come from the processor's own
        // search during construction.
        auto const result = VoiceModelLoader::loadFirst(engine, VoiceModelLoader::sharedCandidates(QuellumProcessor::modelPath));
        EXPECT_EQ(result.loaded, files[c.loaded]);

        ::testing::internal::CaptureStderr();
        QuellumProcessor const processor;
        auto const lines = linesOf(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(processor.hasVoiceModel(), c.loaded != nowhere);
        // Must stop the test on a mismatch, because the loop below uses the same index into the
        // expected lines.
        ASSERT_EQ(lines.size(), c.lines.size());
        // A refused file is named as every file the plug-in skips; the last line is the plug-in's own.
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            auto const& [place, text] = c.lines[i];
            auto const start = place != nowhere
                                   ? "Skipped the model file " + files[place].getFullPathName().toStdString() + ": "
                                   : std::string("Quellum 3: ");
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test.
            EXPECT_EQ(lines[i].rfind(start, 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(text), std::string::npos) << lines[i];
        }
        // The last line names every place that held no file.
        if (c.loaded == nowhere && !lines.empty())
        {
            for (Place const place : {bundle, system, user})
            {
                // A place whose file was refused already has its own line, so it is not looked for
                // here.
                if (!files[place].exists())
                {
                    EXPECT_NE(lines.back().find(files[place].getFullPathName().toStdString()), std::string::npos)
                        << files[place].getFullPathName();
                }
            }
        }
    }
}

TEST_F(VoiceModelLoaderTest, OneFlippedBitTheEngineWouldTakeIsRefusedByTheDigest)
{
    juce::MemoryBlock original;
    ASSERT_TRUE(shippedModel().loadFileAsData(original));
    auto const size = original.getSize();
    // With 1000 bytes these are positions 250, 500, 750 and 900. The model must be longer than 100
    // bytes, or the last subtraction wraps.
    for (std::size_t const position : {size / 4, size / 2, size * 3 / 4, size - 100})
    {
        SCOPED_TRACE(position);
        auto const bytes = flipped(position);
        ASSERT_TRUE(inUser().getParentDirectory().createDirectory());
        ASSERT_TRUE(inUser().replaceWithData(bytes.getData(), bytes.getSize()));
        // The fault the digest is there for: the format alone does not see it.
        Dereverberation engine;
        // The engine has to accept the damaged copy; otherwise the refusal below would not show
        // what the digest adds.
        ASSERT_TRUE(engine.loadVoiceModel(inUser().getFullPathName().toStdString()));

        ASSERT_TRUE(morvane::platform::digestFileOf(shippedModel()).copyFileTo(morvane::platform::digestFileOf(inUser())));
        // A digest that is present and wrong refuses the model whether or not one is required.
        for (bool const required : {false, true})
        {
            Dereverberation checked;
            auto const result = VoiceModelLoader::loadFirst(checked, {{inUser(), required}});
            EXPECT_FALSE(result.hasLoaded());
            ASSERT_EQ(result.refusals.size(), 1u);
            EXPECT_EQ(result.refusals[0].reason, "its content does not match its digest (QuellumDialogue.rna.sha256)");
        }
    }
    // The untouched copy with the same digest file loads.
    ASSERT_TRUE(shippedModel().copyFileTo(inUser()));
    // The digest file from the loop is still in place, so replacing the model alone is enough,
    // even with a digest required.
    Dereverberation engine;
    EXPECT_TRUE(VoiceModelLoader::loadFirst(engine, {{inUser(), true}}).hasLoaded());
}

TEST_F(VoiceModelLoaderTest, DigestFileFormsAndKindsThatAreNotOneAreRefused)
{
    ASSERT_TRUE(inUser().getParentDirectory().createDirectory());
    ASSERT_TRUE(shippedModel().copyFileTo(inUser()));
    auto const digestFile = morvane::platform::digestFileOf(inUser());
    // The first 64 characters are the digest itself; the file name the build writes after it is
    // cut off.
    auto const digits = morvane::platform::digestFileOf(shippedModel()).loadFileAsString().substring(0, 64);
    ASSERT_EQ(digits.length(), 64);

    struct Case
    {
        char const* name;
        std::function<void()> make;
        /** Empty: accepted. */
        std::string reason;
    };
    // Captures content by value because the temporary string behind the reference is gone by the
    // time make() runs; digestFile outlives the table and can stay a reference.
    auto const text = [&](juce::String const& content) { return [&, content] { ASSERT_TRUE(digestFile.replaceWithText(content)); }; };
    // A digest may stand alone or before a file name, in either letter case, but 65 digits are not
    // cut to 64. The oversized row holds 64 + 5000 = 5064 bytes, over the 4096 limit, although it
    // starts with the right digest.
    std::vector<Case> const cases{
        {"as the build writes it", text(digits + "  QuellumDialogue.rna\n"), ""},
        {"upper-case digits alone", text(digits.toUpperCase()), ""},
        {"63 digits", text(digits.substring(0, 63)), "its digest file QuellumDialogue.rna.sha256 holds no SHA-256 digest"},
        {"65 digits", text(digits + "0"), "its digest file QuellumDialogue.rna.sha256 holds no SHA-256 digest"},
        {"empty", text(""), "its digest file QuellumDialogue.rna.sha256 holds no SHA-256 digest"},
        {"another file's digest", text(juce::String::repeatedString("0", 64)),
         "its content does not match its digest (QuellumDialogue.rna.sha256)"},
        {"too large", text(digits + juce::String::repeatedString(" ", 5000)),
         "its digest file QuellumDialogue.rna.sha256 cannot be used: larger than 4096 bytes"},
        {"a folder", [&] { ASSERT_TRUE(digestFile.createDirectory()); },
         "its digest file QuellumDialogue.rna.sha256 cannot be used: a folder, not a file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(digestFile.getFullPathName().toRawUTF8(), 0600), 0); },
         "its digest file QuellumDialogue.rna.sha256 cannot be used: not a regular file (a pipe)"},
        {"a link to nowhere", [&] { ASSERT_TRUE(digestFile.getSiblingFile("gone").createSymbolicLink(digestFile, true)); },
         "its digest file QuellumDialogue.rna.sha256 cannot be used: no such file"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rows leave files, a folder or a pipe at the same path, and mkfifo fails if anything is
        // there already.
        digestFile.deleteRecursively();
        c.make();
        auto const problem = morvane::platform::modelDigestProblem(inUser(), false);
        // No problem becomes the empty string, which is how the table marks an accepted form.
        EXPECT_EQ(problem.value_or(""), c.reason);
    }
}

TEST_F(VoiceModelLoaderTest, FileDigestIsSha256AndRefusesWhatIsNoRegularFileWithoutWaiting)
{
    auto const file = roots.root.getChildFile("bytes");
    std::string reason;
    struct Case
    {
        char const* content;
        char const* digest;
    };
    // The standard's own test vectors.
    for (auto const& c : {Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                          Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}})
    {
        ASSERT_TRUE(file.replaceWithText(c.content));
        // Both contents fit the 16-byte limit. A failed hash turns into an empty string, which
        // equals neither digest.
        EXPECT_EQ(morvane::platform::sha256OfFile(file, 16, reason).value_or(""), c.digest) << c.content;
    }
    ASSERT_TRUE(file.replaceWithText("abc"));
    // Three bytes against a limit of 2: no digest comes back and reason is filled in.
    EXPECT_FALSE(morvane::platform::sha256OfFile(file, 2, reason));
    EXPECT_EQ(reason, "larger than 2 bytes");

    // A FIFO in the model's place, with a digest beside it: refused at once by the file gate,
    // neither hashed nor read.
    ASSERT_TRUE(inUser().getParentDirectory().createDirectory());
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // loader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(inUser().getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(morvane::platform::digestFileOf(shippedModel()).copyFileTo(morvane::platform::digestFileOf(inUser())));
    Dereverberation engine;
    auto const result = VoiceModelLoader::loadFirst(engine, {{inUser(), false}});
    ASSERT_EQ(result.refusals.size(), 1u);
    // The reason names the pipe and not the digest, which shows that the kind of file is checked
    // first.
    EXPECT_EQ(result.refusals[0].reason, "not a regular file (a pipe)");
}
