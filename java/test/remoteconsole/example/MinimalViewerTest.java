package remoteconsole.example;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.JavaProcess;
import remoteconsole.jni.SimProcess;

/** The example program, run as the guide shows: from the jar, the library loaded out of it. */
class MinimalViewerTest {
    @Test
    void showsTheSimulatorsScreen(@TempDir Path dir) throws Exception {
        Path picture = dir.resolve("minimal.png");
        Path scenes = dir.resolve("scene-%d.png");
        int frames = 5;
        try (SimProcess sim = new SimProcess(Map.of("SIM_PASSWORD", "example-secret"), "--size", "640x480",
                "--scene-rate", "0", "--user", "admin", "--password-env", "SIM_PASSWORD", "--scene-dump",
                scenes.toString());
                JavaProcess java = new JavaProcess(dir, Map.of("REMOTEVIDEO_PASSWORD", "example-secret"),
                        List.of("-Xcheck:jni", "-cp", JavaProcess.JAR, MinimalViewer.class.getName(), "127.0.0.1",
                                String.valueOf(sim.port), "admin", String.valueOf(frames), picture.toString()))) {
            assertEquals(0, java.waitFor(), java.errors().toString());
            assertEquals(List.of("MinimalViewer: 5 frames of 640x480, wrote " + picture), java.output());
            assertEquals(List.of(), java.errors());
        }
        // The last frame it read is the simulator's fifth picture, as the codec's loss allows.
        BufferedImage shown = ImageIO.read(picture.toFile());
        BufferedImage drawn = ImageIO.read(dir.resolve("scene-" + frames + ".png").toFile());
        assertEquals(640, shown.getWidth());
        assertEquals(480, shown.getHeight());
        long total = 0;
        for (int y = 0; y < 480; y++) {
            for (int x = 0; x < 640; x++) {
                int a = shown.getRGB(x, y);
                int b = drawn.getRGB(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    total += Math.abs((a >> shift & 0xff) - (b >> shift & 0xff));
                }
            }
        }
        double mean = total / (640.0 * 480 * 3);
        assertTrue(mean < 3.0, "mean error " + mean);
    }

    @Test
    void saysWhyItCannotConnect(@TempDir Path dir) throws Exception {
        int closed;
        try (SimProcess sim = new SimProcess()) {
            closed = sim.port;
        }
        String where = "127.0.0.1:" + closed;
        String why = "MinimalViewer: cannot connect to " + where + " or log in: [keepActive] 127.0.0.1 port " + closed
                + ": Connection refused";
        List<String> run = List.of("-cp", JavaProcess.JAR, MinimalViewer.class.getName(), "127.0.0.1",
                String.valueOf(closed), "admin", "1", dir.resolve("none.png").toString());
        try (JavaProcess java = new JavaProcess(dir, run)) {
            assertEquals(1, java.waitFor());
            assertEquals(List.of(why), java.errors());
            assertTrue(java.output().stream().anyMatch(l -> l.startsWith("connect failed sd:")), java.output().toString());
        }
    }

    @Test
    void showsTheLargestScreenOfTheReferenceViewer(@TempDir Path dir) throws Exception {
        // A 3840x2160 screen once did not fit its buffer, and no frame counted.
        Path picture = dir.resolve("minimal.png");
        try (SimProcess sim = new SimProcess(Map.of("SIM_PASSWORD", "example-secret"), "--size", "3840x2160",
                "--scene-rate", "0", "--user", "admin", "--password-env", "SIM_PASSWORD");
                JavaProcess java = new JavaProcess(dir, Map.of("REMOTEVIDEO_PASSWORD", "example-secret"),
                        List.of("-cp", JavaProcess.JAR, MinimalViewer.class.getName(), "127.0.0.1",
                                String.valueOf(sim.port), "admin", "2", picture.toString()))) {
            assertEquals(0, java.waitFor(), java.errors().toString());
            assertEquals(List.of("MinimalViewer: 2 frames of 3840x2160, wrote " + picture), java.output());
        }
    }
}
