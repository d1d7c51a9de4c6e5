package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import remoteconsole.jni.SimProcess;

/** A frame's changed areas one call each, and in one call for a viewer class that has addClipBoundsList. */
class ClipListTest {
    /** Takes the areas of a frame in one call, and counts the one-area calls it should not get. */
    static class ListVideo extends RemoteVideo {
        final List<int[]> lists = new ArrayList<>();  // one entry a call: the count's areas, four ints each
        final List<int[]> arrays = new ArrayList<>();  // the array of each call
        int singleCalls;

        public void addClipBoundsList(int[] rects, int count) {
            lists.add(Arrays.copyOf(rects, 4 * count));
            arrays.add(rects);
        }

        @Override
        public void addClipBounds(int x, int y, int w, int h) {
            singleCalls++;
        }
    }

    private static <V extends RemoteVideo> V connect(SimProcess sim, V video) {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        return RemoteVideoTest.connect(sim, video);
    }

    /** Each frame's areas as one-area calls gave them, four ints each. */
    private static List<int[]> perAreaFrames(int frames, String... simArgs) throws Exception {
        List<int[]> out = new ArrayList<>();
        try (SimProcess sim = new SimProcess(simArgs)) {
            RemoteVideo video = connect(sim, new RemoteVideo());
            try {
                video.updateImage();
                for (int i = 0; i < frames; i++) {
                    assertTrue(video.runImage(), "frame " + i);
                    List<int[]> clips = video.takeClips();
                    int[] flat = new int[4 * clips.size()];
                    for (int k = 0; k < clips.size(); k++) {
                        System.arraycopy(clips.get(k), 0, flat, 4 * k, 4);
                    }
                    out.add(flat);
                }
            } finally {
                video.destory();
            }
        }
        return out;
    }

    private static ListVideo batchedFrames(int frames, String... simArgs) throws Exception {
        try (SimProcess sim = new SimProcess(simArgs)) {
            ListVideo video = connect(sim, new ListVideo());
            try {
                video.updateImage();
                for (int i = 0; i < frames; i++) {
                    int before = video.lists.size();
                    assertTrue(video.runImage(), "frame " + i);
                    assertTrue(video.lists.size() - before <= 1, "frame " + i + " made more than one list call");
                }
            } finally {
                video.destory();
            }
            return video;
        }
    }

    @Test
    void theListHoldsWhatTheOneAreaCallsName() throws Exception {
        // The simulator's scene is the same for each connection: a whole frame, then its changes.
        String[][] streams = {
            {"--size", "320x240", "--scene-rate", "0"},
            {"--size", "320x240", "--scene-rate", "0", "--subsampling", "420"},
            {"--size", "320x240", "--scene-rate", "0", "--encoding", "89", "--depth", "8"},
        };
        for (String[] args : streams) {
            int frames = 4;
            List<int[]> expected = perAreaFrames(frames, args);
            ListVideo video = batchedFrames(frames, args);
            String stream = String.join(" ", args);
            assertEquals(0, video.singleCalls, stream);
            List<int[]> nonEmpty = new ArrayList<>();
            for (int[] frame : expected) {
                if (frame.length > 0) {
                    nonEmpty.add(frame);
                }
            }
            assertFalse(nonEmpty.isEmpty(), stream);
            // A frame without changed areas makes no call.
            assertEquals(nonEmpty.size(), video.lists.size(), stream);
            for (int i = 0; i < nonEmpty.size(); i++) {
                assertArrayEquals(nonEmpty.get(i), video.lists.get(i), stream + ", list " + i);
            }
            // One array for the whole session, as large as the update list.
            for (int[] array : video.arrays) {
                assertSame(video.arrays.get(0), array, stream);
            }
            assertEquals(4 * 32768, video.arrays.get(0).length, stream);
        }
    }

    @Test
    void anOverflowingListIsOneWholeFrameEntryOnEitherPath() throws Exception {
        // A full 1920x1200 frame at 4:4:4 draws 36000 blocks, more than the list's 32768.
        String[] args = {"--size", "1920x1200", "--scene-rate", "0"};
        assertArrayEquals(new int[] {-1, -1, 8, 8}, perAreaFrames(1, args).get(0));
        ListVideo video = batchedFrames(1, args);
        assertEquals(0, video.singleCalls);
        assertEquals(1, video.lists.size());
        assertArrayEquals(new int[] {-1, -1, 8, 8}, video.lists.get(0));
    }

    @Test
    void encoding88MakesNoCallOnEitherPath() throws Exception {
        String[] args = {"--size", "320x240", "--scene-rate", "0", "--encoding", "88"};
        for (int[] frame : perAreaFrames(2, args)) {
            assertEquals(0, frame.length);
        }
        ListVideo video = batchedFrames(2, args);
        assertEquals(0, video.singleCalls);
        assertEquals(0, video.lists.size());
    }
}
