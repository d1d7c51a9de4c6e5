package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.management.ManagementFactory;
import java.util.List;
import org.junit.jupiter.api.Test;
import remoteconsole.jni.SimProcess;

/** Screens larger than the frame buffer, and what the base class keeps of the changed areas. */
class FrameFitTest {
    private static final int FRAMES = 3;

    /** Runs frames of the simulator's screen into video; the changed areas of each frame. */
    private static List<List<int[]>> frames(RemoteVideo video, String... simArgs) throws Exception {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        try (SimProcess sim = new SimProcess(simArgs)) {
            RemoteVideoTest.connect(sim, video);
            try {
                video.updateImage();
                List<List<int[]>> out = new java.util.ArrayList<>();
                for (int i = 0; i < FRAMES; i++) {
                    assertTrue(video.runImage(), String.join(" ", simArgs) + ": frame " + i);
                    out.add(video.takeClips());
                }
                assertEquals(0, video.lastError());
                return out;
            } finally {
                video.destory();
            }
        }
    }

    @Test
    void aFrameLargerThanTheBufferIsAFrameOfWhatFits() throws Exception {
        // A 3840x2160 screen in a buffer of 2560x1600 pixels: its first 1066 rows fit.
        int capacity = 2560 * 1600 * 4;
        // At 4:4:4 the 134 block rows drawn are more areas than the list holds.
        List<List<int[]>> full = frames(new RemoteVideo(capacity, RemoteVideo.DEFAULT_CURSOR_CAPACITY), "--size",
                "3840x2160", "--scene-rate", "0");
        assertEquals(1, full.get(0).size());
        assertArrayEquals(new int[] {-1, -1, 8, 8}, full.get(0).get(0));
        // At 4:2:0 each macroblock drawn is listed, none below the buffer's rows.
        List<List<int[]>> sub = frames(new RemoteVideo(capacity, RemoteVideo.DEFAULT_CURSOR_CAPACITY), "--size",
                "3840x2160", "--scene-rate", "0", "--subsampling", "420");
        assertEquals(240 * 67, sub.get(0).size());
        for (List<int[]> frame : sub) {
            for (int[] area : frame) {
                assertTrue(area[1] * 16 < capacity / (3840 * 4), "row " + area[1]);
            }
        }
    }

    @Test
    void theDefaultBufferHoldsTheLargestScreensOfTheReferenceViewer() throws Exception {
        for (String size : new String[] {"3840x2160", "4096x2160"}) {
            for (String sampling : new String[] {"444", "420"}) {
                RemoteVideo video = new RemoteVideo();
                List<List<int[]>> shown = frames(video, "--size", size, "--scene-rate", "0", "--subsampling", sampling);
                assertFalse(shown.get(0).isEmpty(), size);
                long needed = (long) video.rowStride() * 2160;
                assertTrue(needed <= video.frameBuffer.capacity(), size + " at " + sampling + " needs " + needed);
            }
        }
    }

    @Test
    void theBaseClassKeepsABoundedListAndAllocatesNothingForAnArea() {
        RemoteVideo video = new RemoteVideo(16, 16);
        com.sun.management.ThreadMXBean threads = (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        long thread = Thread.currentThread().getId();
        video.addClipBounds(0, 0, 8, 8);  // warm
        video.takeClips();
        long before = threads.getThreadAllocatedBytes(thread);
        for (int i = 0; i < 1_000_000; i++) {
            video.addClipBounds(i % 240, i / 240 % 135, 8, 8);
        }
        long allocated = threads.getThreadAllocatedBytes(thread) - before;
        assertTrue(allocated < 64 * 1024, allocated + " bytes for a million areas");
        // A host that does not take them in time gets the whole screen once.
        List<int[]> kept = video.takeClips();
        assertEquals(1, kept.size());
        assertArrayEquals(new int[] {-1, -1, 8, 8}, kept.get(0));

        // Up to the limit each area is kept in order; a whole-screen entry stands for all.
        for (int i = 0; i < RemoteVideo.MAX_KEPT_CLIPS; i++) {
            video.addClipBounds(i % 100, i / 100, 16, 16);
        }
        kept = video.takeClips();
        assertEquals(RemoteVideo.MAX_KEPT_CLIPS, kept.size());
        assertArrayEquals(new int[] {67, 327, 16, 16}, kept.get(RemoteVideo.MAX_KEPT_CLIPS - 1));
        video.addClipBounds(3, 4, 8, 8);
        video.addClipBounds(-1, -1, 16, 16);
        video.addClipBounds(5, 6, 8, 8);
        kept = video.takeClips();
        assertEquals(1, kept.size());
        assertArrayEquals(new int[] {-1, -1, 16, 16}, kept.get(0));
        assertTrue(video.takeClips().isEmpty());
    }
}
