package remoteconsole.viewer;

import java.io.DataInputStream;
import java.io.EOFException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;
import remoteconsole.ui.RemoteVideo;

/**
 * A recording being played back through {@link RemoteVideo}, paced by the index that the library
 * writes beside each capture (the recording's name with ".idx" added): each record is read when
 * its time has come, at any whole speed, with pause, a step to the next frame, a seek to any time
 * and the position. Without an index the records go as fast as the frame pump reads them.
 *
 * <p>Use: after {@link RemoteVideo#screenRecordingLoad}, {@link #open} the same path; before each
 * {@link RemoteVideo#runImage} wait {@link #waitNanos} (-1: paused, look again later), and after a
 * record was read call {@link #played}. After {@link RemoteVideo#screenRecordingStop} call {@link
 * #rewound}. All of it on the frame pump's thread, which needs no lock; {@link #position} may be
 * read from any thread.
 *
 * <p>A seek starts from the last whole frame before the time asked for (the library asks for
 * one every ten seconds of a recording, see {@link RemoteVideo#screenRecordingWholeFrameInterval}),
 * and the records from there to that time are read at once. A recording without whole frames
 * after its first seeks from its start.
 *
 * <p>The index: a 16-byte header (the magic "RVRECIDX", version 1, entry size 24, big-endian),
 * then for each record its time in microseconds since the capture began (64 bits), its offset and
 * size in the capture (64 and 32 bits) and flags (32 bits; bit 0: a whole frame). It is taken only
 * where it agrees with the capture: each entry's record follows the one before, its bytes in the
 * capture are one framebuffer update of the entry's size, and its time neither goes back nor
 * leaps more than a day. An index that does not agree is not used ({@link #indexProblem} says
 * why); an entry cut short at its end, or for bytes the capture does not hold, is left out.
 */
public final class Playback {
    static final byte[] MAGIC = {'R', 'V', 'R', 'E', 'C', 'I', 'D', 'X'};
    static final int VERSION = 1;
    static final int ENTRY_SIZE = 24;
    static final int RECORD_HEADER = 24;
    static final long MAX_STEP_MICROS = 24L * 3600 * 1_000_000;
    /** The speeds the reference viewer offers. */
    public static final int[] SPEEDS = {1, 2, 4};

    /** The clock, so that tests can drive it. */
    public interface Clock {
        /**
         * The time on a monotonic clock, as {@link System#nanoTime} gives it.
         *
         * @return nanoseconds from an arbitrary origin
         */
        long nanoTime();
    }

    /** The entries of an index that agrees with its recording. */
    static final class Index {
        final long[] times;    // nanoseconds from the first record
        final long[] offsets;  // of each record in the recording
        final boolean[] whole;
        final boolean complete;  // it names every byte of the recording: its last record is the last

        Index(long[] times, long[] offsets, boolean[] whole, boolean complete) {
            this.times = times;
            this.offsets = offsets;
            this.whole = whole;
            this.complete = complete;
        }
    }

    /** The recording's path. */
    public final String path;
    private final Index index;  // null without one
    private final String indexProblem;
    private final long[] times;  // index.times, or null
    private final boolean complete;
    private final Clock clock;
    private int next;  // the record the next runImage reads
    private int catchUpTo = -1;  // after a seek: the records up to this one are read at once
    private int speed = 1;
    private boolean paused;
    private boolean step;
    // Where record 0 was due on the clock at the current speed; moved by pause, speed and seek.
    private long origin;
    private long pausedAt;  // the recording's own time where a pause stopped it
    private long firstShown = -1;
    private long lastShown = -1;
    private volatile String position = "";

    Playback(String path, long[] times, Clock clock) {
        this(path, times, false, clock);
    }

    Playback(String path, long[] times, boolean complete, Clock clock) {
        this(path, times == null ? null : new Index(times, new long[times.length], new boolean[times.length], complete),
                "", clock);
    }

    private Playback(String path, Index index, String indexProblem, Clock clock) {
        this.path = path;
        this.index = index;
        this.indexProblem = indexProblem;
        this.times = index == null ? null : index.times;
        this.complete = index != null && index.complete;
        this.clock = clock;
        origin = clock.nanoTime();
        updatePosition();
    }

    /**
     * The recording at {@code path} with its index, if it has one that agrees with it, paced on
     * the system's clock.
     *
     * @param path the recording, as given to {@link RemoteVideo#screenRecordingLoad}
     * @return its playback, unpaced without an index that agrees with it
     */
    public static Playback open(String path) {
        return open(path, System::nanoTime);
    }

    /**
     * The same, paced on the given clock.
     *
     * @param path the recording, as given to {@link RemoteVideo#screenRecordingLoad}
     * @param clock the clock the records' times are kept on
     * @return its playback, unpaced without an index that agrees with it
     */
    public static Playback open(String path, Clock clock) {
        String[] problem = {""};
        Index index = readIndex(new File(path), problem);
        return new Playback(path, index, problem[0], clock);
    }

    /** The records' times from the index beside the capture, in nanoseconds from the first; null without one. */
    static long[] readIndex(File capture) {
        Index index = readIndex(capture, new String[1]);
        return index == null ? null : index.times;
    }

    /**
     * The index beside the capture where it agrees with it; null without one. {@code problem[0]}
     * becomes the line that says why an index that is there was not taken.
     */
    static Index readIndex(File capture, String[] problem) {
        File indexFile = new File(capture.getPath() + ".idx");
        String prefix = indexFile.getPath() + " does not belong to its recording: ";
        long captureSize = capture.length();
        long[] times = new long[64];
        long[] offsets = new long[64];
        long[] sizes = new long[64];
        boolean[] whole = new boolean[64];
        int count = 0;
        try (InputStream in = Files.newInputStream(indexFile.toPath());
                DataInputStream data = new DataInputStream(new java.io.BufferedInputStream(in))) {
            byte[] magic = new byte[MAGIC.length];
            try {
                data.readFully(magic);
                if (!Arrays.equals(magic, MAGIC)) {
                    problem[0] = prefix + "it is not a capture index";
                    return null;
                }
                if (data.readInt() != VERSION || data.readInt() != ENTRY_SIZE) {
                    problem[0] = prefix + "it is of another version";
                    return null;
                }
            } catch (EOFException e) {
                problem[0] = prefix + "it is not a capture index";
                return null;
            }
            long nextOffset = 0;
            byte[] entry = new byte[ENTRY_SIZE];
            ByteBuffer e = ByteBuffer.wrap(entry);
            for (;;) {
                try {
                    data.readFully(entry);
                } catch (EOFException end) {
                    break;  // the end, or an entry cut short
                }
                long time = e.getLong(0);
                long offset = e.getLong(8);
                long size = Integer.toUnsignedLong(e.getInt(16));
                long before = count == 0 ? 0 : times[count - 1];
                String name = "entry " + count;
                String wrong = null;
                if (offset != nextOffset) {
                    wrong = name + " is at offset " + offset + " where its record should follow at " + nextOffset;
                } else if (size < RECORD_HEADER) {
                    wrong = name + " is smaller than a record's header";
                } else if (time < before) {
                    wrong = name + "'s time goes back";
                } else if (time - before > MAX_STEP_MICROS) {
                    wrong = name + "'s time is more than a day after the one before";
                }
                if (wrong != null) {
                    problem[0] = prefix + wrong;
                    return null;
                }
                if (offset + size > captureSize) {
                    break;  // bytes the capture did not get
                }
                nextOffset = offset + size;
                if (count == times.length) {
                    times = Arrays.copyOf(times, count * 2);
                    offsets = Arrays.copyOf(offsets, count * 2);
                    sizes = Arrays.copyOf(sizes, count * 2);
                    whole = Arrays.copyOf(whole, count * 2);
                }
                times[count] = time;
                offsets[count] = offset;
                sizes[count] = size;
                whole[count] = (e.getInt(20) & 1) != 0;
                count++;
            }
        } catch (IOException e) {
            return null;  // no index
        }
        if (count == 0) {
            return null;
        }
        String wrong = checkRecords(capture, offsets, sizes, count);
        if (wrong != null) {
            problem[0] = prefix + wrong;
            return null;
        }
        long[] nanos = new long[count];
        for (int i = 0; i < count; i++) {
            nanos[i] = (times[i] - times[0]) * 1000;
        }
        boolean complete = offsets[count - 1] + sizes[count - 1] == captureSize;
        return new Index(nanos, Arrays.copyOf(offsets, count), Arrays.copyOf(whole, count), complete);
    }

    /** Null when the bytes at each entry's offset are one framebuffer update of its size; else where not. */
    private static String checkRecords(File capture, long[] offsets, long[] sizes, int count) {
        try (FileChannel file = FileChannel.open(capture.toPath(), StandardOpenOption.READ)) {
            ByteBuffer header = ByteBuffer.allocate(RECORD_HEADER);
            for (int i = 0; i < count; i++) {
                long offset = offsets[i];
                long size = sizes[i];
                header.clear();
                while (header.hasRemaining()) {
                    if (file.read(header, offset + header.position()) < 0) {
                        return "record " + i + " cannot be read at offset " + offset;
                    }
                }
                if (header.get(0) != 0) {
                    return "at the offset of entry " + i + " (" + offset + ") there is no framebuffer update";
                }
                long recordSize = RECORD_HEADER + Math.max(0, header.getInt(20));
                if (recordSize != size) {
                    return "the record at the offset of entry " + i + " (" + offset + ") holds " + recordSize
                            + " bytes, the entry says " + size;
                }
            }
        } catch (IOException e) {
            return "the recording cannot be read: " + e.getMessage();
        }
        return null;
    }

    /**
     * Whether the recording has ended: every record has been read, and the index names every byte.
     *
     * @return true once the last record has been read
     */
    public boolean allPlayed() {
        return complete && next >= times.length && !step;
    }

    /**
     * Whether the records have times.
     *
     * @return true with an index that agrees with the recording
     */
    public boolean paced() {
        return times != null;
    }

    /**
     * Why an index beside the recording was not taken.
     *
     * @return one line, empty when it was taken or when there is none
     */
    public String indexProblem() {
        return indexProblem;
    }

    /**
     * How long until the next record is due.
     *
     * @return nanoseconds; 0 when it may be read now, -1 while paused
     */
    public long waitNanos() {
        if (step || next <= catchUpTo) {
            return 0;
        }
        if (paused) {
            return -1;
        }
        if (times == null || next >= times.length) {
            return 0;  // without times, or past the index: as fast as it goes
        }
        return Math.max(0, origin + times[next] / speed - clock.nanoTime());
    }

    /** A record has been read (decoded or not). */
    public void played() {
        long now = clock.nanoTime();
        if (firstShown < 0) {
            firstShown = now;
        }
        lastShown = now;
        next++;
        if (step && next > catchUpTo) {
            step = false;
            pausedAt = mediaTime(next - 1);
        }
        updatePosition();
    }

    /** After {@link RemoteVideo#screenRecordingStop}: the next {@code runImage} reads the first record again. */
    public void rewound() {
        next = 0;
        catchUpTo = -1;
        pausedAt = 0;
        origin = clock.nanoTime();
        updatePosition();
    }

    /**
     * Moves the playback to {@code seconds} from the recording's first record: the library reads
     * on from the last whole frame at or before it, and the records from there to that time come at
     * once; then the recorded pace goes on (or the pause).
     *
     * @param video the viewer the recording is loaded in
     * @param seconds the moment, from the first record
     * @return false without an index, or when the library refused the seek
     */
    public boolean seek(RemoteVideo video, double seconds) {
        if (index == null) {
            return false;
        }
        long at = Math.max(0, Math.round(seconds * 1e9));
        int target = Arrays.binarySearch(times, at);
        if (target < 0) {
            target = Math.max(0, -target - 2);  // the last record that came before it
        }
        while (target + 1 < times.length && times[target + 1] == times[target]) {
            target++;
        }
        int start = target;
        while (start > 0 && !index.whole[start]) {
            start--;
        }
        if (!video.screenRecordingSeek(index.offsets[start])) {
            return false;
        }
        next = start;
        catchUpTo = target;
        step = false;
        pausedAt = times[target];
        origin = clock.nanoTime() - times[target] / speed;
        updatePosition();
        return true;
    }

    /** Pauses a running playback, or resumes a paused one where it stopped. */
    public void togglePause() {
        long now = clock.nanoTime();
        if (paused) {
            origin = now - pausedAt / speed;
        } else {
            pausedAt = Math.max(0, (now - origin) * speed);
            if (times != null && next < times.length) {
                pausedAt = Math.min(pausedAt, times[next]);
            }
        }
        paused = !paused;
        step = false;
        updatePosition();
    }

    /** Shows the next frame and stays paused there. */
    public void stepOne() {
        if (!paused) {
            togglePause();
        }
        step = true;
    }

    /**
     * Sets the speed; what is left of the current gap shortens or lengthens with it.
     *
     * @param newSpeed a whole multiple of the recorded pace, 1 or more
     */
    public void setSpeed(int newSpeed) {
        if (newSpeed < 1) {
            throw new IllegalArgumentException("speed " + newSpeed);
        }
        long now = clock.nanoTime();
        long at = paused ? pausedAt : (now - origin) * speed;
        speed = newSpeed;
        origin = now - at / speed;
        updatePosition();
    }

    /**
     * Whether the playback is paused.
     *
     * @return true while paused
     */
    public boolean paused() {
        return paused;
    }

    /**
     * The speed.
     *
     * @return the multiple of the recorded pace
     */
    public int speed() {
        return speed;
    }

    /**
     * The records read.
     *
     * @return how many since the start or the last rewind; after a seek, the number of the next record
     */
    public int frames() {
        return next;
    }

    /**
     * How long the playback has taken.
     *
     * @return seconds from the first record shown to the last one, on the clock
     */
    public double playedSeconds() {
        return firstShown < 0 ? 0 : (lastShown - firstShown) / 1e9;
    }

    /**
     * The recording's length.
     *
     * @return seconds from its first record to its last; 0 without an index
     */
    public double recordedSeconds() {
        return times == null ? 0 : times[times.length - 1] / 1e9;
    }

    /**
     * Where the playback stands, for a window's title. Any thread.
     *
     * @return "name 0:03.2 / 0:05.0 2x", with "paused" while it is
     */
    public String position() {
        return position;
    }

    private long mediaTime(int record) {
        if (times == null || times.length == 0) {
            return 0;
        }
        return times[Math.max(0, Math.min(record, times.length - 1))];
    }

    private void updatePosition() {
        String name = new File(path).getName();
        StringBuilder s = new StringBuilder(name);
        if (times != null) {
            long shown = next == 0 ? 0 : mediaTime(next - 1);
            s.append(' ').append(clockText(shown)).append(" / ").append(clockText(times[times.length - 1]));
        } else {
            s.append(" frame ").append(next);
        }
        s.append(' ').append(speed).append('x');
        if (paused) {
            s.append(" paused");
        }
        position = s.toString();
    }

    /** M:SS.t of a time in nanoseconds. */
    static String clockText(long nanos) {
        long tenths = Math.round(nanos / 1e8);
        return String.format("%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
    }
}
