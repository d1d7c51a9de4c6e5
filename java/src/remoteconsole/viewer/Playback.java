package remoteconsole.viewer;

import java.io.DataInputStream;
import java.io.EOFException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.util.Arrays;

/**
 * A recording being shown, paced by the index that the library writes beside each capture
 * (the recording's name with ".idx" added): each record is read when its time has come, at 1x,
 * 2x or 4x, with pause, a step to the next frame and the position. Without an index the records
 * go as fast as the frame pump reads them, as they always did. The frame pump's thread alone
 * calls it, so it needs no lock; the window reads the position line through {@link #position}.
 *
 * <p>The index: a 16-byte header (the magic "RVRECIDX", version 1, entry size 24, big-endian),
 * then for each record its time in microseconds since the capture began (64 bits), its offset
 * and size in the capture (64 and 32 bits) and flags (32 bits). An index that does not agree with
 * the capture is not used; an entry cut short at its end, or for bytes the capture does not hold,
 * is left out.
 */
final class Playback {
    static final byte[] MAGIC = {'R', 'V', 'R', 'E', 'C', 'I', 'D', 'X'};
    static final int VERSION = 1;
    static final int ENTRY_SIZE = 24;
    static final int[] SPEEDS = {1, 2, 4};

    /** The clock, so that tests can drive it. */
    interface Clock {
        long nanoTime();
    }

    final String path;
    /** Each record's time in nanoseconds from the first record; null without an index. */
    private final long[] times;
    /** The index names every byte of the recording: its last record is the recording's last. */
    private final boolean complete;
    private final Clock clock;
    private int next;  // the record the next runImage reads
    private int speed = 1;
    private boolean paused;
    private boolean step;
    // Where record 0 was due on the clock at the current speed; moved by pause and speed.
    private long origin;
    private long pausedAt;  // the recording's own time where a pause stopped it
    private long firstShown = -1;
    private long lastShown = -1;
    private volatile String position = "";

    Playback(String path, long[] times, Clock clock) {
        this(path, times, false, clock);
    }

    Playback(String path, long[] times, boolean complete, Clock clock) {
        this.path = path;
        this.times = times;
        this.complete = complete && times != null;
        this.clock = clock;
        origin = clock.nanoTime();
        updatePosition();
    }

    /** The recording at {@code path} with its index, if it has a sound one. */
    static Playback open(String path, Clock clock) {
        File capture = new File(path);
        long[] times = readIndex(capture);
        return new Playback(path, times, times != null && indexedBytes(capture) == capture.length(), clock);
    }

    /** How many bytes of the capture the index's records cover, from its start; -1 without a sound index. */
    static long indexedBytes(File capture) {
        File index = new File(capture.getPath() + ".idx");
        long size = index.length();
        if (size < 16 + ENTRY_SIZE) {
            return -1;
        }
        try (java.io.RandomAccessFile in = new java.io.RandomAccessFile(index, "r")) {
            in.seek(16 + (size - 16) / ENTRY_SIZE * ENTRY_SIZE - ENTRY_SIZE + 8);
            long offset = in.readLong();
            return offset + Integer.toUnsignedLong(in.readInt());
        } catch (IOException e) {
            return -1;
        }
    }

    /** Every record has been read and the index says there is no other: the recording has ended. */
    boolean allPlayed() {
        return complete && next >= times.length && !step;
    }

    /** The records' times from the index beside the capture, in nanoseconds from the first; null without one. */
    static long[] readIndex(File capture) {
        File index = new File(capture.getPath() + ".idx");
        long captureSize = capture.length();
        try (InputStream in = Files.newInputStream(index.toPath());
                DataInputStream data = new DataInputStream(new java.io.BufferedInputStream(in))) {
            byte[] magic = new byte[MAGIC.length];
            data.readFully(magic);
            if (!Arrays.equals(magic, MAGIC) || data.readInt() != VERSION || data.readInt() != ENTRY_SIZE) {
                return null;
            }
            long[] times = new long[64];
            int count = 0;
            long nextOffset = 0;
            byte[] entry = new byte[ENTRY_SIZE];
            java.nio.ByteBuffer e = java.nio.ByteBuffer.wrap(entry);
            for (;;) {
                try {
                    data.readFully(entry);
                } catch (EOFException end) {
                    break;  // the end, or an entry cut short
                }
                long time = e.getLong(0);
                long offset = e.getLong(8);
                long size = Integer.toUnsignedLong(e.getInt(16));
                if (offset != nextOffset || size < 24 || time < 0 || (count > 0 && time < times[count - 1])) {
                    return null;
                }
                if (offset + size > captureSize) {
                    break;  // bytes the capture did not get
                }
                nextOffset = offset + size;
                if (count == times.length) {
                    times = Arrays.copyOf(times, count * 2);
                }
                times[count++] = time;
            }
            if (count == 0) {
                return null;
            }
            long[] out = new long[count];
            for (int i = 0; i < count; i++) {
                out[i] = (times[i] - times[0]) * 1000;
            }
            return out;
        } catch (IOException e) {
            return null;
        }
    }

    boolean paced() {
        return times != null;
    }

    /** Nanoseconds until the next record is due; 0 when it may be read now, -1 while paused. */
    long waitNanos() {
        if (step) {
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
    void played() {
        long now = clock.nanoTime();
        if (firstShown < 0) {
            firstShown = now;
        }
        lastShown = now;
        next++;
        if (step) {
            step = false;
            pausedAt = mediaTime(next - 1);
        }
        updatePosition();
    }

    /** The next {@code runImage} reads the first record again. */
    void rewound() {
        next = 0;
        pausedAt = 0;
        origin = clock.nanoTime();
        updatePosition();
    }

    void togglePause() {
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
    void stepOne() {
        if (!paused) {
            togglePause();
        }
        step = true;
    }

    void setSpeed(int newSpeed) {
        long now = clock.nanoTime();
        long at = paused ? pausedAt : (now - origin) * speed;
        speed = newSpeed;
        origin = now - at / speed;
        updatePosition();
    }

    boolean paused() {
        return paused;
    }

    int speed() {
        return speed;
    }

    /** Records read since the start or the last rewind. */
    int frames() {
        return next;
    }

    /** Seconds from the first record shown to the last one, on the viewer's clock. */
    double playedSeconds() {
        return firstShown < 0 ? 0 : (lastShown - firstShown) / 1e9;
    }

    /** The recording's length from its first record to its last, in seconds; 0 without an index. */
    double recordedSeconds() {
        return times == null ? 0 : times[times.length - 1] / 1e9;
    }

    /** "name 0:03.2 / 0:05.0 2x", and "paused" while it is: for the window's title. */
    String position() {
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
