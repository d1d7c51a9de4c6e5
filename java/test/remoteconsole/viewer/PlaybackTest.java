package remoteconsole.viewer;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.ui.RemoteVideo;

class PlaybackTest {
    private static final long MS = 1_000_000L;

    /** A clock the test moves. */
    private static final class TestClock implements Playback.Clock {
        long now;

        @Override
        public long nanoTime() {
            return now;
        }
    }

    // Records at 0, 100 and 300 ms.
    private final TestClock clock = new TestClock();
    private final Playback playback = new Playback("dir/session.rec", new long[] {0, 100 * MS, 300 * MS}, clock);

    @Test
    void eachRecordIsDueAtItsRecordedTime() {
        assertEquals(0, playback.waitNanos());
        playback.played();
        assertEquals(100 * MS, playback.waitNanos());
        clock.now = 40 * MS;
        assertEquals(60 * MS, playback.waitNanos());
        clock.now = 130 * MS;  // late: at once, and the next keeps to the recorded times
        assertEquals(0, playback.waitNanos());
        playback.played();
        assertEquals(170 * MS, playback.waitNanos());
        assertEquals("session.rec 0:00.1 / 0:00.3 1x", playback.position());
    }

    @Test
    void fasterSpeedsShortenWhatIsLeft() {
        playback.played();
        clock.now = 50 * MS;
        playback.setSpeed(4);  // half of the 100 ms gap is left: an eighth of it at 4x
        assertEquals(12_500_000L, playback.waitNanos());
        clock.now = 62_500_000L;
        playback.played();
        assertEquals(50 * MS, playback.waitNanos());  // 200 ms of recording at 4x
        assertTrue(playback.position().endsWith(" 4x"), playback.position());
    }

    @Test
    void aPauseHoldsThePositionAndAStepShowsOneFrame() {
        playback.played();
        clock.now = 60 * MS;
        playback.togglePause();
        assertEquals(-1, playback.waitNanos());
        assertEquals("session.rec 0:00.0 / 0:00.3 1x paused", playback.position());
        clock.now = 5000 * MS;  // a long pause: nothing is skipped when it ends
        playback.togglePause();
        assertEquals(40 * MS, playback.waitNanos());

        playback.stepOne();  // pauses, and the next frame may come at once
        assertEquals(0, playback.waitNanos());
        playback.played();
        assertEquals(-1, playback.waitNanos());
        assertEquals("session.rec 0:00.1 / 0:00.3 1x paused", playback.position());
        clock.now = 6000 * MS;
        playback.togglePause();  // on from the stepped frame
        assertEquals(200 * MS, playback.waitNanos());
    }

    @Test
    void aRewindStartsTheTimesAgain() {
        playback.played();
        clock.now = 100 * MS;
        playback.played();
        clock.now = 1000 * MS;
        playback.rewound();
        assertEquals(0, playback.waitNanos());
        playback.played();
        assertEquals(100 * MS, playback.waitNanos());
        assertEquals(1, playback.frames());
    }

    @Test
    void withoutAnIndexRecordsGoAtOnce() {
        Playback bare = new Playback("bare.rec", null, clock);
        assertEquals(0, bare.waitNanos());
        bare.played();
        assertEquals(0, bare.waitNanos());
        assertEquals("bare.rec frame 1 1x", bare.position());
    }

    /** An index as the library writes it: header, then time, offset, size and flags per record. */
    private static byte[] index(long[][] entries) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        DataOutputStream out = new DataOutputStream(bytes);
        out.write(Playback.MAGIC);
        out.writeInt(Playback.VERSION);
        out.writeInt(Playback.ENTRY_SIZE);
        for (long[] e : entries) {
            out.writeLong(e[0]);
            out.writeLong(e[1]);
            out.writeInt((int) e[2]);
            out.writeInt(e.length > 3 ? (int) e[3] : 0);
        }
        return bytes.toByteArray();
    }

    /** Framebuffer updates of these sizes (24 bytes of header and the rest data), one after the other. */
    private static byte[] records(int... sizes) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        DataOutputStream out = new DataOutputStream(bytes);
        for (int size : sizes) {
            out.write(new byte[20]);
            out.writeInt(size - 24);
            out.write(new byte[size - 24]);
        }
        return bytes.toByteArray();
    }

    @Test
    void theIndexIsReadAsTheLibraryWritesItAndADamagedOneIsNone(@TempDir Path dir) throws IOException {
        Path capture = dir.resolve("c.rec");
        Files.write(capture, records(24, 50, 26));
        Path idx = dir.resolve("c.rec.idx");
        byte[] good = index(new long[][] {{1000, 0, 24}, {5000, 24, 50}, {9000, 74, 26}});
        Files.write(idx, good);
        assertArrayEquals(new long[] {0, 4 * MS, 8 * MS}, Playback.readIndex(capture.toFile()));

        // Cut inside the last entry, or past the capture's bytes: the entries before it.
        Files.write(idx, java.util.Arrays.copyOf(good, good.length - 3));
        assertArrayEquals(new long[] {0, 4 * MS}, Playback.readIndex(capture.toFile()));
        Files.write(capture, java.util.Arrays.copyOf(records(24, 50, 26), 99));
        Files.write(idx, good);
        assertArrayEquals(new long[] {0, 4 * MS}, Playback.readIndex(capture.toFile()));

        byte[] otherMagic = good.clone();
        otherMagic[0] = 'X';
        byte[] gap = index(new long[][] {{1000, 0, 24}, {5000, 25, 50}});
        byte[] backwards = index(new long[][] {{5000, 0, 24}, {1000, 24, 50}});
        for (byte[] damaged : new byte[][] {otherMagic, gap, backwards, new byte[5], index(new long[][] {})}) {
            Files.write(idx, damaged);
            assertNull(Playback.readIndex(capture.toFile()));
        }
        Files.delete(idx);
        assertNull(Playback.readIndex(capture.toFile()));
    }

    /** The same recordings, and the same verdicts, as the library's own reader is tested with. */
    @Test
    void anIndexThatDoesNotMatchItsRecordingIsDropped() throws IOException {
        Path dir = Path.of(System.getProperty("remotevideo.recordings"));
        int seen = 0;
        for (String line : Files.readAllLines(dir.resolve("cases.txt"))) {
            if (line.isEmpty() || line.startsWith("#")) {
                continue;
            }
            String[] fields = line.split("\t", 2);
            String path = dir.resolve(fields[0] + ".rec").toString();
            Playback p = Playback.open(path, clock);
            if (fields[1].equals("-")) {
                assertTrue(p.paced(), fields[0]);
                assertEquals("", p.indexProblem(), fields[0]);
            } else {
                assertEquals(false, p.paced(), fields[0]);
                assertEquals(path + ".idx does not belong to its recording: " + fields[1], p.indexProblem(), fields[0]);
            }
            seen++;
        }
        assertTrue(seen >= 5);
    }

    /** The library's side of a seek, as the test sees it. */
    private static final class SeekRecorder extends RemoteVideo {
        long offset = -1;

        SeekRecorder() {
            super(64, 64);
        }

        @Override
        public boolean screenRecordingSeek(long to) {
            offset = to;
            return true;
        }
    }

    /**
     * A seek reads on from the last whole frame at or before the time, the records up to it at
     * once, then at the recorded pace; a recording without whole frames after its first seeks
     * from its start.
     */
    @Test
    void aSeekStartsFromTheWholeFrameBefore(@TempDir Path dir) throws IOException {
        Path capture = dir.resolve("s.rec");
        Files.write(capture, records(100, 30, 30, 100, 30, 30));
        // Records at 0, 1, 2, ... 5 s; whole frames at 0 and 3 s.
        long[][] entries = new long[6][];
        int[] sizes = {100, 30, 30, 100, 30, 30};
        long offset = 0;
        for (int i = 0; i < 6; i++) {
            entries[i] = new long[] {i * 1_000_000L, offset, sizes[i], i == 0 || i == 3 ? 1 : 0};
            offset += sizes[i];
        }
        Files.write(dir.resolve("s.rec.idx"), index(entries));
        SeekRecorder video = new SeekRecorder();
        Playback p = Playback.open(capture.toString(), clock);
        clock.now = 10_000 * MS;
        assertTrue(p.seek(video, 4.5));
        assertEquals(160, video.offset);  // record 3, the whole frame
        assertEquals(0, p.waitNanos());
        p.played();  // record 3
        assertEquals(0, p.waitNanos());
        p.played();  // record 4, the one at 4.5 s
        assertEquals(1000 * MS, p.waitNanos());  // record 5, a second after record 4
        assertEquals("s.rec 0:04.0 / 0:05.0 1x", p.position());

        assertTrue(p.seek(video, 2.2));
        assertEquals(0, video.offset);
        for (int i = 0; i < 3; i++) {
            assertEquals(0, p.waitNanos());
            p.played();
        }
        assertEquals(1000 * MS, p.waitNanos());

        // Without whole frames after the first, from the start.
        for (long[] e : entries) {
            e[3] = e[1] == 0 ? 1 : 0;
        }
        Files.write(dir.resolve("s.rec.idx"), index(entries));
        Playback old = Playback.open(capture.toString(), clock);
        assertTrue(old.seek(video, 4.5));
        assertEquals(0, video.offset);
        assertEquals(false, new Playback("bare.rec", null, clock).seek(video, 1));
    }
}
