package remoteconsole.viewer;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;
import remoteconsole.ui.RemoteVideo;

class ViewerTest {
    /** The mean difference of one channel, 0 to 255, between two pictures of one size. */
    private static double meanError(BufferedImage a, BufferedImage b, int fromRow) {
        long total = 0;
        for (int y = fromRow; y < a.getHeight(); y++) {
            for (int x = 0; x < a.getWidth(); x++) {
                int p = a.getRGB(x, y);
                int q = b.getRGB(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    total += Math.abs(((p >> shift) & 0xff) - ((q >> shift) & 0xff));
                }
            }
        }
        return total / (3.0 * a.getWidth() * (a.getHeight() - fromRow));
    }

    @Test
    void showsAnUltraHdScreenWhole(@TempDir Path dir) throws Exception {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        Path shown = dir.resolve("shown.png");
        Path drawn = dir.resolve("drawn-%d.png");
        // Encoding 88 draws the whole of the first frame.
        try (SimProcess sim = new SimProcess("--size", "3840x2160", "--encoding", "88", "--scene-rate", "0",
                "--scene-dump", drawn.toString())) {
            Viewer.Options o = Viewer.Options.parse(new String[] {"127.0.0.1", Integer.toString(sim.port), "admin",
                    "--frames", "1", "--png", shown.toString(), "--headless"});
            assertEquals(0, new Viewer().run(o, "any", false));
        }
        Path first = dir.resolve("drawn-1.png");
        for (int i = 0; i < 200 && !Files.exists(first); i++) {
            Thread.sleep(25);
        }
        BufferedImage picture = ImageIO.read(shown.toFile());
        assertEquals(3840, picture.getWidth());
        assertEquals(2160, picture.getHeight());
        // Down to the last rows, which lie furthest into the frame buffer.
        double error = meanError(picture, ImageIO.read(first.toFile()), 2000);
        assertTrue(error < 3.0, "mean error of the bottom rows " + error);
    }

    @Test
    void thePictureKeptFromTheChangedAreasIsTheWholeFrame() throws Exception {
        // The scene's clock, text and window change a part of each frame; the cursor moves by itself,
        // down to rows that no change of the scene covers within the frames.
        // Each a size of its own, so that its first frame is a new size whichever session came before.
        String[][] streams = {
            {"--size", "648x488", "--scene-rate", "0", "--cursor-mode", "1"},
            {"--size", "664x496", "--scene-rate", "0", "--cursor-mode", "1", "--subsampling", "420"},
            {"--size", "680x504", "--scene-rate", "0", "--encoding", "89"},
            {"--size", "696x512", "--scene-rate", "0", "--encoding", "88"},
        };
        for (String[] args : streams) {
            String stream = String.join(" ", args);
            new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
            Viewer viewer = new Viewer();
            try (SimProcess sim = new SimProcess(args)) {
                RMConnection connection = new RMConnection();
                assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
                assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
                assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
                Viewer.Video video = viewer.video;
                video.start();
                try {
                    video.updateImage();
                    int decoded = 0;
                    boolean partial = false;
                    for (int i = 0; i < 400 && decoded < 100; i++) {
                        if (!video.runImage()) {
                            continue;  // a cursor message
                        }
                        decoded++;
                        Rectangle changed = video.takeChanged(video.getPlatVer() == 88);
                        partial |= decoded > 1 && !changed.isEmpty() && !changed.equals(new Rectangle(0, 0, video.width(), video.height()));
                        viewer.snapshot(changed);
                    }
                    assertEquals(100, decoded, stream);
                    assertTrue(partial || video.getPlatVer() == 88, stream + ": no frame changed only a part");
                    int[] kept = ((DataBufferInt) viewer.image.getRaster().getDataBuffer()).getData().clone();
                    BufferedImage whole = viewer.snapshot();
                    assertArrayEquals(((DataBufferInt) whole.getRaster().getDataBuffer()).getData(), kept, stream);
                } finally {
                    video.destory();
                }
            }
        }
    }

    @Test
    void theChangedAreaIsTheUnionOfTheBlocksInPixels() {
        Viewer.Video video = new Viewer.Video(16, 16);
        video.changeResolution(100, 50);
        assertEquals(new Rectangle(0, 0, 100, 50), video.takeChanged(false), "a new size");
        assertEquals(new Rectangle(), video.takeChanged(false), "nothing since");
        video.addClipBoundsList(new int[] {2, 1, 8, 8, 4, 3, 8, 8, 99, 99, 99, 99}, 2);
        assertEquals(new Rectangle(16, 8, 24, 24), video.takeChanged(false), "two of three entries");
        // Blocks of the padding beyond the screen's edge are cut off.
        video.addClipBounds(6, 3, 16, 16);
        assertEquals(new Rectangle(96, 48, 4, 2), video.takeChanged(false), "the corner block");
        video.addClipBoundsList(new int[] {1, 1, 16, 16, -1, -1, 16, 16}, 2);
        assertEquals(new Rectangle(0, 0, 100, 50), video.takeChanged(false), "the whole-frame entry");
    }

    /** What the viewer printed on standard output while {@code run} ran, and its exit status. */
    private record Run(int status, String output) {}

    private static Run capturing(java.util.concurrent.Callable<Integer> run) throws Exception {
        PrintStream out = System.out;
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        System.setOut(new PrintStream(bytes, true, StandardCharsets.UTF_8));
        try {
            int status = run.call();
            return new Run(status, bytes.toString(StandardCharsets.UTF_8));
        } finally {
            System.setOut(out);
        }
    }

    // The Session menu's "Load recording..." in the middle of a live session, as the window's
    // menu runs it on the frame pump's thread: the recording plays at its recorded pace and the
    // live screen comes back, with the session still up.
    @Test
    void aRecordingLoadedMidSessionPlaysAtItsPaceAndTheLiveScreenComesBack(@TempDir Path dir) throws Exception {
        new RemoteVideo(16, 16).destory();
        Path recording = dir.resolve("session.rec");
        try (SimProcess sim = new SimProcess("--size", "320x240")) {
            String port = Integer.toString(sim.port);
            Viewer.Options record = Viewer.Options.parse(new String[] {"127.0.0.1", port, "admin", "--seconds", "1.5",
                    "--record", recording.toString(), "--headless"});
            assertEquals(0, new Viewer().run(record, "any", false));
            long[] times = Playback.readIndex(recording.toFile());
            assertTrue(times != null && times.length > 10, "the index beside the recording");
            double length = times[times.length - 1] / 1e9;
            assertTrue(length > 1.2, "recorded over " + length + " s");

            Viewer viewer = new Viewer();
            Viewer.Options live = Viewer.Options.parse(new String[] {"127.0.0.1", port, "admin", "--seconds", "4",
                    "--headless"});
            Thread menu = new Thread(() -> {
                try {
                    Thread.sleep(1000);
                } catch (InterruptedException e) {
                    return;
                }
                viewer.onPump("Load recording", () -> viewer.startPlaying(recording.toString()));
            });
            menu.start();
            Run run = capturing(() -> viewer.run(live, "any", false));
            menu.join();
            assertEquals(0, run.status(), run.output());
            assertTrue(run.output().contains("Viewer: the recording has ended (" + recording + "); back to the live screen"),
                    run.output());
            java.util.regex.Matcher played = java.util.regex.Pattern.compile("played .* in ([0-9.]+) s, recorded in ([0-9.]+) s")
                    .matcher(run.output());
            assertTrue(played.find(), run.output());
            double seconds = Double.parseDouble(played.group(1));
            // Paced by sleeping until each record's time: never sooner; later by what the machine makes it wait.
            assertTrue(seconds >= 0.95 * length && seconds < 1.5 * length, "played in " + seconds + " s of " + length);
        }
    }
}
