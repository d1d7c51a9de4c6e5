package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

class RemoteVideoTest {
    /** A viewer that keeps every callback it receives. */
    static class RecordingVideo extends RemoteVideo {
        final List<int[]> resolutions = new ArrayList<>();
        final List<Integer> errors = new ArrayList<>();
        int configType = Integer.MIN_VALUE;
        byte[] configData;

        @Override
        public void changeResolution(int w, int h) {
            super.changeResolution(w, h);
            resolutions.add(new int[] {w, h});
        }

        @Override
        public void errorHandler(int code) {
            super.errorHandler(code);
            errors.add(code);
        }

        @Override
        public void setViewerConfig(int type, byte[] data) {
            configType = type;
            configData = data.clone();
        }
    }

    private static RecordingVideo connect(SimProcess sim) {
        return connect(sim, new RecordingVideo());
    }

    static <V extends RemoteVideo> V connect(SimProcess sim, V video) {
        RMConnection connection = new RMConnection();
        assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
        assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
        assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
        video.start();
        return video;
    }

    private static void waitFor(Path file) throws InterruptedException {
        for (int i = 0; i < 200 && !Files.exists(file); i++) {
            Thread.sleep(25);
        }
    }

    @Test
    void showsTheSimulatorsScreen(@TempDir Path dir) throws Exception {
        Path record = dir.resolve("sent.rec");
        Path scenes = dir.resolve("scene-%d.png");
        Path decoded = dir.resolve("decoded.raw");
        int frames = 6;
        RecordingVideo video;
        byte[] shown;
        int stride;
        try (SimProcess sim = new SimProcess("--size", "1000x750", "--scene-rate", "0", "--config-type", "7",
                "--config-bytes", "9,8,0,6", "--record", record.toString(), "--scene-dump", scenes.toString())) {
            video = connect(sim);
            assertEquals(7, video.configType);
            assertArrayEquals(new byte[] {9, 8, 0, 0}, video.configData);
            video.resetFPS();
            video.updateImage();
            for (int i = 0; i < frames; i++) {
                assertTrue(video.runImage(), "frame " + i);
                List<int[]> clips = video.takeClips();
                assertFalse(clips.isEmpty(), "frame " + i + " reported no changed area");
            }
            assertEquals(frames, video.getFPS());
            assertEquals(1, video.resolutions.size());
            assertArrayEquals(new int[] {1000, 750}, video.resolutions.get(0));
            assertEquals(87, video.getPlatVer());
            assertTrue(video.errors.isEmpty());
            stride = video.rowStride();
            shown = new byte[stride * 750];
            video.frameBuffer.duplicate().get(shown);
            video.destory();
        }
        Path scene = dir.resolve("scene-" + frames + ".png");
        waitFor(scene);

        // The same bytes decoded by the core library outside the JVM give the same pixels.
        // The simulator answered the last request too: only the frames the viewer read count.
        Process replay = new ProcessBuilder(System.getProperty("remotevideo.replay"), record.toString(), "--frames",
                String.valueOf(frames), "--raw", decoded.toString()).inheritIO().start();
        assertEquals(0, replay.waitFor());
        byte[] expected = Files.readAllBytes(decoded);
        assertEquals(stride * 750, expected.length);
        assertArrayEquals(expected, shown);

        // And they are close to what the simulator drew for that frame.
        BufferedImage drawn = ImageIO.read(scene.toFile());
        long total = 0;
        int worst = 0;
        for (int y = 0; y < 750; y++) {
            for (int x = 0; x < 1000; x++) {
                int rgb = drawn.getRGB(x, y);
                int at = y * stride + x * 4;
                int[] want = {rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff};
                for (int c = 0; c < 3; c++) {
                    int d = Math.abs((shown[at + 1 + c] & 0xff) - want[c]);
                    total += d;
                    worst = Math.max(worst, d);
                }
            }
        }
        double mean = total / (1000.0 * 750 * 3);
        assertTrue(mean < 3.0, "mean error " + mean);
        assertTrue(worst < 96, "worst error " + worst);
    }

    @Test
    void followsAResolutionChange() throws Exception {
        try (SimProcess sim = new SimProcess("--size", "640x480,800x600", "--resize-every", "2", "--scene-rate", "0")) {
            RecordingVideo video = connect(sim);
            video.updateImage();
            for (int i = 0; i < 4; i++) {
                assertTrue(video.runImage());
            }
            assertEquals(2, video.resolutions.size());
            assertArrayEquals(new int[] {640, 480}, video.resolutions.get(0));
            assertArrayEquals(new int[] {800, 600}, video.resolutions.get(1));
            assertEquals(800, video.width());
            video.destory();
        }
    }

    @Test
    void aSilentControllerReachesTheErrorHandler() throws Exception {
        // The test run lowers the socket wait (REMOTEVIDEO_SOCKET_WAIT_MS), so this takes seconds.
        try (SimProcess sim = new SimProcess("--stall-after", "1", "--scene-rate", "0")) {
            RecordingVideo video = connect(sim);
            video.updateImage();
            assertTrue(video.runImage());
            assertFalse(video.runImage());
            assertEquals(List.of(-2), video.errors);
            video.destory();
        }
    }

    @Test
    void aBusyConsoleReachesTheErrorHandler() throws Exception {
        // A Hermon-type controller answers with a 1x1 rectangle while another viewer holds it.
        try (SimProcess sim = new SimProcess("--encoding", "89", "--console-busy", "--scene-rate", "0")) {
            RecordingVideo video = connect(sim);
            video.updateImage();
            assertFalse(video.runImage());
            assertEquals(List.of(-3), video.errors);
            video.destory();
        }
    }

    /** A viewer whose callbacks throw. */
    static class ThrowingVideo extends RemoteVideo {
        int clipCalls;

        @Override
        public void changeResolution(int w, int h) {
            super.changeResolution(w, h);
            throw new IllegalStateException("from changeResolution");
        }

        @Override
        public void addClipBounds(int x, int y, int w, int h) {
            clipCalls++;
            throw new IllegalStateException("from addClipBounds");
        }
    }

    @Test
    void anExceptionFromACallbackReachesTheCallerAndTheSessionGoesOn() throws Exception {
        try (SimProcess sim = new SimProcess("--size", "320x240", "--scene-rate", "0")) {
            ThrowingVideo video = connect(sim, new ThrowingVideo());
            try {
                video.resetFPS();
                video.updateImage();
                // No callback is made while the first exception is pending; it leaves runImage.
                IllegalStateException first = assertThrows(IllegalStateException.class, video::runImage);
                assertEquals("from changeResolution", first.getMessage());
                assertEquals(0, video.clipCalls);
                // The frame was followed up all the same: the next request went out.
                IllegalStateException second = assertThrows(IllegalStateException.class, video::runImage);
                assertEquals("from addClipBounds", second.getMessage());
                assertEquals(1, video.clipCalls);
                assertEquals(2, video.getFPS());
            } finally {
                video.destory();
            }
        }
    }

    @Test
    void initWithoutAConnectionSetsNothingUp() {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        RemoteVideo video = new RemoteVideo(1024, 64);
        video.start();
        assertFalse(video.runImage());
        assertEquals(0, video.getScreenLevel());
        video.destory();
    }
}
