#include "app/settings-store.h"

#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/json-fields.h"
#include "app/pool-job.h"
#include "app/session-log.h"
#include "platform/untrusted-input.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// An exclusive flock on "session.json.lock", so that instances running side by
// side never interleave their read-modify-write cycles. Held for one cycle.
class SessionLock
{
public:
    explicit SessionLock (const juce::File& sessionFile)
    {
        const auto path = sessionFile.getSiblingFile (sessionFile.getFileName() + ".lock").getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }

    ~SessionLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

private:
    int fd = -1;
    JUCE_DECLARE_NON_COPYABLE (SessionLock)
};

// The file's object, or none when the text is not a JSON object.
juce::var parseObject (const juce::String& text)
{
    const auto parsed = parseUntrustedJson (text);
    if (parsed.isObject() && parsed.getDynamicObject() != nullptr)
        return parsed;
    return {};
}

juce::var loadFrom (const juce::File& file)
{
    auto object = parseObject (textOfFile (file));
    return object.isObject() ? object : juce::var (new juce::DynamicObject());
}

// What tells one version of a file from another without reading it: a replacing
// rename gives a new inode, a write in place a new change time (which nobody can set).
struct FileStamp
{
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    bool operator== (const FileStamp& other) const
    {
        return path == other.path && exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp stampOf (const juce::File& file)
{
    FileStamp stamp;
    stamp.path = file.getFullPathName().toStdString();
    struct stat info
    {
    };
    if (::stat (stamp.path.c_str(), &info) == 0)
    {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        stamp.changed = info.st_ctim;
    }
    return stamp;
}

// The last parsed session object and the version of the file it came from. Reads see
// the file as it is now (another instance may have written it): the file is parsed
// again whenever its stamp differs. The cached object is never changed in place.
struct SessionCache
{
    std::mutex lock;
    std::optional<FileStamp> stamp;
    juce::var object;
};

SessionCache& sessionCache()
{
    static SessionCache cache;
    return cache;
}

void forgetCachedSession()
{
    auto& cache = sessionCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.stamp.reset();
    cache.object = juce::var();
}

// The object just written is what the next reads get, with no read of the file again.
// Call with the lock file held, so no other instance writes between.
void rememberWrittenSession (const juce::File& file, const juce::var& object)
{
    auto& cache = sessionCache();
    const auto stamp = stampOf (file);
    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.stamp = stamp;
    cache.object = object;
}

// The file's current object, shared with other readers: read it, never change it.
juce::var readCurrentSession (const juce::File& file)
{
    auto& cache = sessionCache();
    const auto before = stampOf (file);
    {
        const std::lock_guard<std::mutex> guard (cache.lock);
        if (cache.stamp && *cache.stamp == before)
            return cache.object;
    }

    auto object = loadFrom (file);
    // Kept only when the file did not change while it was read.
    if (stampOf (file) == before)
    {
        const std::lock_guard<std::mutex> guard (cache.lock);
        cache.stamp = before;
        cache.object = object;
    }
    return object;
}

// A failure of the store is logged once until it changes: the program writes a setting at every
// change and tries each again at the next, so a folder that stays read-only would fill the log with
// the same line. A write that succeeds makes the next failure news again.
class FailureNote
{
public:
    void failed (const juce::String& sentence)
    {
        std::function<void (const juce::String&)> tell;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (sentence == last)
                return;
            last = sentence;
            tell = handler;
        }
        // The handler's status sentence logs it too.
        if (!tell || !juce::MessageManager::callAsync ([tell, sentence] { tell (sentence); }))
            logError (sentence);
    }

    void setHandler (std::function<void (const juce::String&)> h)
    {
        const std::lock_guard<std::mutex> guard (lock);
        handler = std::move (h);
    }

    void succeeded()
    {
        const std::lock_guard<std::mutex> guard (lock);
        last.clear();
    }

private:
    std::mutex lock;
    juce::String last;
    std::function<void (const juce::String&)> handler;
};

FailureNote& failureNote()
{
    static FailureNote note;
    return note;
}

// A file whose content is not an object would be lost by the next write:
// it is moved aside first, to "session.json.unreadable" (or -2, -3 ...).
void keepUnreadableAside (const juce::File& file)
{
    if (!file.existsAsFile())
        return;
    const auto text = textOfFile (file);
    if (text.trim().isEmpty() || parseObject (text).isObject())
        return;

    auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (n));

    if (file.moveFileTo (aside))
        logError ("The settings file could not be read; it was kept as " + aside.getFullPathName() + ".");
    else
        failureNote().failed ("Could not keep the unreadable settings file " + file.getFullPathName() + " aside.");
}

// Writes the object through the atomic writer, so a reader never sees half a
// file. Call with the lock held.
bool saveLocked (const juce::File& file, const juce::var& object)
{
    keepUnreadableAside (file);

    const auto text = jsonfield::crlfJsonText (object);
    // Not synced to the disk: the rename alone keeps readers and crashes from seeing
    // half a file, and a sync per setting would make every control stall.
    juce::String error;
    const bool saved = replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0600, false, &error);
    if (saved)
    {
        rememberWrittenSession (file, object);
        failureNote().succeeded();
        return true;
    }
    forgetCachedSession();
    failureNote().failed ("Could not save the settings to " + file.getFullPathName() + ": " + error + ".");
    return false;
}

juce::DynamicObject& objectOf (const juce::var& object)
{
    return *object.getDynamicObject();
}

// A change the file does not hold yet: the key's new value, or none when the key goes.
struct KeptChange
{
    juce::Identifier key;
    std::optional<juce::var> value;
};
using KeptChanges = std::vector<KeptChange>;

// The last value of a key wins; a key keeps the place of its first change.
void keepChange (KeptChanges& changes, KeptChange change)
{
    for (auto& c : changes)
        if (c.key == change.key)
        {
            c.value = std::move (change.value);
            return;
        }
    changes.push_back (std::move (change));
}

void applyChanges (juce::DynamicObject& object, const KeptChanges& changes)
{
    for (const auto& c : changes)
    {
        if (c.value)
            object.setProperty (c.key, *c.value);
        else
            object.removeProperty (c.key);
    }
}

bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isObject() || a.isArray() || b.isObject() || b.isArray())
        return juce::JSON::toString (a, true) == juce::JSON::toString (b, true);
    return a.hasSameTypeAs (b) && a == b;
}

KeptChanges changesBetween (juce::DynamicObject& before, juce::DynamicObject& after)
{
    KeptChanges changes;
    for (const auto& p : after.getProperties())
        if (!before.hasProperty (p.name) || !sameValue (before.getProperty (p.name), p.value))
            changes.push_back ({p.name, p.value});
    for (const auto& p : before.getProperties())
        if (!after.hasProperty (p.name))
            changes.push_back ({p.name, std::nullopt});
    return changes;
}

// The changes the file does not hold yet: those a write is storing now and those kept since.
// Reads lay both over the file's object.
struct SessionWrites
{
    std::mutex lock; // the fields below, held for moments only
    KeptChanges kept, writing;
    juce::File keptFor; // the settings file they belong to
    juce::ThreadPool* pool = nullptr;
    bool queued = false;

    std::mutex modifying; // one read-modify-write at a time
    std::mutex storing;   // one write of the file at a time
};

SessionWrites& sessionWrites()
{
    static SessionWrites writes;
    return writes;
}

// The file's object with the unwritten changes over it; shared with other readers when there
// are none: read it, never change it.
juce::var readSession (const juce::File& file)
{
    auto& writes = sessionWrites();
    KeptChanges over;
    {
        // Taken before the file: a write that ends meanwhile is in the file by then.
        const std::lock_guard<std::mutex> guard (writes.lock);
        if (writes.keptFor == file)
        {
            over = writes.writing;
            for (const auto& c : writes.kept)
                keepChange (over, c);
        }
    }
    auto base = readCurrentSession (file);
    if (over.empty())
        return base;
    juce::var merged (new juce::DynamicObject());
    for (const auto& p : objectOf (base).getProperties())
        objectOf (merged).setProperty (p.name, p.value);
    applyChanges (objectOf (merged), over);
    return merged;
}

// Writes what is kept into the file, under the lock file. Any thread; a failure keeps the
// changes unless newer ones came for the same keys.
bool storeKept()
{
    auto& writes = sessionWrites();
    const std::lock_guard<std::mutex> one (writes.storing);
    juce::File file;
    {
        const std::lock_guard<std::mutex> guard (writes.lock);
        writes.queued = false;
        if (writes.kept.empty())
            return true;
        writes.writing = std::move (writes.kept);
        writes.kept.clear();
        file = writes.keptFor;
    }

    bool saved = false;
    {
        const SessionLock lock (file);
        const auto object = loadFrom (file);
        applyChanges (objectOf (object), writes.writing); // only this thread changes it now
        saved = saveLocked (file, object);
    }

    const std::lock_guard<std::mutex> guard (writes.lock);
    if (!saved && writes.keptFor == file)
    {
        auto back = std::move (writes.writing);
        for (auto& c : writes.kept)
            keepChange (back, std::move (c));
        writes.kept = std::move (back);
    }
    writes.writing.clear();
    return saved;
}

// Hands what is kept to the pool, once until it runs, or writes it here without one.
bool writeKept()
{
    auto& writes = sessionWrites();
    {
        const std::lock_guard<std::mutex> guard (writes.lock);
        if (writes.kept.empty())
            return true;
        if (writes.pool != nullptr)
        {
            if (!writes.queued)
            {
                // A job the pool drops unrun (a pool that stops) lets the next change queue again.
                struct Queued
                {
                    bool ran = false;
                    ~Queued()
                    {
                        if (ran)
                            return;
                        auto& w = sessionWrites();
                        const std::lock_guard<std::mutex> guard (w.lock);
                        w.queued = false;
                    }
                };
                writes.queued = true;
                addPoolJob (*writes.pool,
                            [queued = std::make_shared<Queued>()]
                            {
                                queued->ran = true;
                                storeKept();
                            });
            }
            return true;
        }
    }
    return storeKept();
}
} // namespace

void setSessionWritePool (juce::ThreadPool* pool)
{
    auto& writes = sessionWrites();
    const std::lock_guard<std::mutex> guard (writes.lock);
    writes.pool = pool;
    // A job handed to the pool before still writes whatever is kept when it runs.
    writes.queued = false;
}

bool flushSessionWrites()
{
    return storeKept();
}

bool hasUnwrittenSessionChanges()
{
    auto& writes = sessionWrites();
    const std::lock_guard<std::mutex> guard (writes.lock);
    return !writes.kept.empty() || !writes.writing.empty();
}

void setSessionWriteFailureHandler (std::function<void (const juce::String& sentence)> handler)
{
    failureNote().setHandler (std::move (handler));
}

juce::File getSessionFile()
{
    return getLibraryFolder().getChildFile ("session.json");
}

juce::var loadSessionObject()
{
    // A copy: the caller may change it.
    return readSession (getSessionFile()).clone();
}

void saveSessionObject (const juce::var& object)
{
    if (!object.isObject())
        return;
    const auto whole = object.clone();
    sessionModify (
        [&whole] (juce::DynamicObject& session)
        {
            session.clear();
            for (const auto& p : objectOf (whole).getProperties())
                session.setProperty (p.name, p.value);
            return true;
        });
}

bool sessionModify (const std::function<bool (juce::DynamicObject&)>& change)
{
    auto& writes = sessionWrites();
    {
        const std::lock_guard<std::mutex> one (writes.modifying);
        const auto file = getSessionFile();
        const auto before = readSession (file);
        const auto after = before.clone();
        if (change (objectOf (after)))
        {
            auto changes = changesBetween (objectOf (before), objectOf (after));
            const std::lock_guard<std::mutex> guard (writes.lock);
            // Changes kept for a settings file no longer in use (the folders were moved) go.
            if (writes.keptFor != file)
            {
                writes.kept.clear();
                writes.keptFor = file;
            }
            for (auto& c : changes)
                keepChange (writes.kept, std::move (c));
        }
    }
    // Changes a failed write kept are tried again here too.
    return writeKept();
}

//==============================================================================
double sessionGetLevel (const juce::String& key, double defaultValue)
{
    const auto value =
        jsonfield::readDouble (readSession (getSessionFile()), key, std::numeric_limits<double>::quiet_NaN());
    return std::isnan (value) ? defaultValue : juce::jlimit (0.0, 1.0, value);
}

bool sessionGetBool (const juce::String& key)
{
    return jsonfield::readBool (readSession (getSessionFile()), key);
}

int sessionGetIntInRange (const juce::String& key, int defaultValue, int minValue, int maxValue)
{
    return jsonfield::readInt (readSession (getSessionFile()), key, defaultValue, minValue, maxValue);
}

double sessionGetNumberInRange (const juce::String& key, double defaultValue, double minValue, double maxValue)
{
    const auto value =
        jsonfield::readDouble (readSession (getSessionFile()), key, std::numeric_limits<double>::quiet_NaN());
    return std::isnan (value) ? defaultValue : juce::jlimit (minValue, maxValue, value);
}

float sessionGetDoubleInRange (const juce::String& key, float defaultValue, float maxValue)
{
    const auto value =
        jsonfield::readDouble (readSession (getSessionFile()), key, std::numeric_limits<double>::quiet_NaN());
    return std::isnan (value) ? defaultValue : static_cast<float> (juce::jlimit (0.0, (double)maxValue, value));
}

juce::String sessionGetString (const juce::String& key)
{
    return jsonfield::readString (readSession (getSessionFile()), key);
}

//==============================================================================
void sessionSetInt (const juce::String& key, int value)
{
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            if (object.hasProperty (key) && checkedInt (object.getProperty (key), value == 0 ? 1 : 0) == value)
                return false;
            object.setProperty (key, value);
            return true;
        });
}

void sessionSetDouble (const juce::String& key, double value)
{
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            if (object.hasProperty (key))
            {
                const auto stored = untrustedDouble (object.getProperty (key));
                if (std::isfinite (stored) && std::abs (stored - value) < 0.001)
                    return false;
            }
            object.setProperty (key, value);
            return true;
        });
}

void sessionSetDoubleUpTo (const juce::String& key, float value, float maxValue)
{
    const float clamped = value < 0.0f ? 0.0f : juce::jmin (maxValue, value);
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            if (object.hasProperty (key) &&
                std::abs (untrustedDouble (object.getProperty (key)) - (double)clamped) < 0.0005)
                return false;
            object.setProperty (key, static_cast<double> (clamped));
            return true;
        });
}

void sessionSetLevelAndMuted (const juce::String& levelKey, double level, const juce::String& muteKey, bool muted)
{
    const double clamped = juce::jlimit (0.0, 1.0, level);
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            if (object.hasProperty (levelKey) && object.hasProperty (muteKey) &&
                std::abs (untrustedDouble (object.getProperty (levelKey)) - clamped) < 0.0005 &&
                jsonfield::isTrue (object.getProperty (muteKey)) == muted)
                return false;
            object.setProperty (levelKey, clamped);
            object.setProperty (muteKey, muted);
            return true;
        });
}

void sessionSetVar (const juce::String& key, const juce::String& text)
{
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            if (object.getProperty (key).toString() == text)
                return false;
            object.setProperty (key, text);
            return true;
        });
}

void sessionSetBool (const juce::String& key, bool flag)
{
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            if (object.hasProperty (key) && jsonfield::isTrue (object.getProperty (key)) == flag)
                return false;
            object.setProperty (key, flag);
            return true;
        });
}

//==============================================================================
double clampTempo (double tempo)
{
    if (!std::isfinite (tempo) || tempo <= 0.0)
        tempo = 120.0;
    return juce::jlimit (20.0, 300.0, std::round (tempo * 10.0) / 10.0);
}

juce::String formatTempo (double tempo)
{
    const auto clamped = clampTempo (tempo);
    const auto whole = std::round (clamped);
    if (std::abs (clamped - whole) < 0.05)
        return juce::String (static_cast<int> (whole));
    return juce::String (clamped, 1);
}

void setSaveFolder (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return;

    sessionModify (
        [&trimmed] (juce::DynamicObject& object)
        {
            if (object.getProperty ("saveFolder").toString() == trimmed)
                return false;
            object.setProperty ("saveFolder", trimmed);
            return true;
        });
}

bool sessionHasKey (const juce::String& key)
{
    const auto session = loadSessionObject();
    auto* object = session.getDynamicObject();
    return object != nullptr && object->hasProperty (juce::Identifier (key));
}
