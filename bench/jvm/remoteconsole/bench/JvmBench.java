package remoteconsole.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/**
 * The frame pump as a viewer pays for it: RemoteVideo in this JVM, with callbacks that only count,
 * against jvm_frame_server on the loopback connection, which answers every update request with one
 * frame encoded before the run. Each case runs three sessions: a viewer class without callbacks
 * (its init prints the missing-callback line), one with addClipBounds alone (a call per changed
 * area), and one that also has addClipBoundsList (the frame's areas in one call). The time in
 * callbacks runs from the start of a frame's first callback to the end of its last; for the batched
 * call the library's copy of the list into the array is added, which the server times alone (it is
 * too small beside decoding to show in a difference of two sessions); the rest of runImage is the
 * library's. The server's timing of the same frames decoded alone in C++ and the three sessions
 * run in turn five times; each figure is the fastest of all its repetitions of the mean time a
 * frame (the machine may be busy with other work), and is printed as a ratio of the decoding alone.
 *
 * <pre>JvmBench SERVER [FRAMES]</pre> FRAMES is the frames of one repetition (default 10).
 */
public final class JvmBench {
    private static final String[][] CASES = {
        {"full444", "87 4:4:4, full"},
        {"full420", "87 4:2:0, full"},
        {"jpeg88", "88, full"},
        {"hermon16", "89 16 bits, full"},
        {"incremental", "87, scene step"},
    };
    private static final int ROUNDS = 5;
    private static final int REPETITIONS = 4;
    // Calls within a frame's callbacks: a larger share than this of decoding is a missed target.
    private static final double TARGET = 0.10;

    /**
     * The viewer of the per-area path: counts each call and the areas it names, and takes the time at
     * the frame's first call and at the end of its last (the frames are all alike, so the last is the
     * one that reaches the count of the frame before). Two clock reads a frame, not one a call.
     */
    public static class Counting extends RemoteVideo {
        long calls;
        long areas;
        long frameCalls;
        long expected = -1;
        long first;
        long last;

        @Override
        public void addClipBounds(int x, int y, int w, int h) {
            if (frameCalls == 0) {
                first = System.nanoTime();
            }
            calls++;
            areas++;
            if (++frameCalls == expected) {
                last = System.nanoTime();
            }
        }

        /** The nanoseconds from the first call's start to the last one's end, and the next frame begins. */
        long endFrame() {
            long spent = frameCalls > 0 && frameCalls == expected ? last - first : 0;
            expected = frameCalls;
            frameCalls = 0;
            return spent;
        }
    }

    /** The viewer of the batched path. */
    public static class Batched extends Counting {
        public void addClipBoundsList(int[] rects, int count) {
            first = System.nanoTime();
            calls++;
            areas += count;
            frameCalls = expected = 1;
            last = System.nanoTime();
        }
    }

    /** A repetition's figures, each the mean of a frame: its runImage, its callbacks, their calls and areas. */
    record Run(double seconds, double callbacks, double calls, double areas) {}

    private enum Path {
        NONE,
        PER_AREA,
        BATCHED
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 1) {
            System.err.println("usage: JvmBench SERVER [FRAMES]");
            System.exit(2);
        }
        String server = args[0];
        int frames = args.length > 1 ? Integer.parseInt(args[1]) : 10;
        List<String> lines = new ArrayList<>();
        boolean met = true;
        for (String[] c : CASES) {
            Process p = new ProcessBuilder(server, c[0]).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            try {
                BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
                Writer in = new OutputStreamWriter(p.getOutputStream(), StandardCharsets.UTF_8);
                String first = out.readLine();
                if (first == null || !first.startsWith("port=")) {
                    throw new IOException("jvm_frame_server did not start for " + c[0] + ": " + first);
                }
                int port = Integer.parseInt(field(first, "port"));
                // The anchor and the three sessions in turn, again and again, so that a busy spell
                // of the machine meets each of them alike; each keeps its fastest.
                double decode = Double.MAX_VALUE;
                double copy = Double.MAX_VALUE;
                Run none = null;
                Run perArea = null;
                Run batched = null;
                for (int round = 0; round < ROUNDS; round++) {
                    in.write("time\n");
                    in.flush();
                    String timed = out.readLine();
                    if (timed == null) {
                        throw new IOException("jvm_frame_server ended for " + c[0]);
                    }
                    decode = Math.min(decode, Double.parseDouble(field(timed, "decode_ns")) / 1e9);
                    copy = Math.min(copy, Double.parseDouble(field(timed, "copy_ns")) / 1e9);
                    none = faster(none, session(port, Path.NONE, frames));
                    perArea = faster(perArea, session(port, Path.PER_AREA, frames));
                    batched = faster(batched, session(port, Path.BATCHED, frames));
                }
                // What the batched call costs besides the call: the library's copy of the list.
                double listCopy = batched.calls > 0 ? copy : 0;
                lines.add(line(c[1], "per area", perArea, 0, decode));
                lines.add(line(c[1], "batched", batched, listCopy, decode));
                lines.add(String.format("  %-18s %-9s runImage %5.2f (%6.2f ms), no callbacks; decoded alone %.2f ms",
                        c[1], "none", none.seconds / decode, none.seconds * 1e3, decode * 1e3));
                if (!c[0].equals("incremental") && (batched.callbacks + listCopy) / decode > TARGET) {
                    met = false;
                }
            } finally {
                p.getOutputStream().close();  // the server ends when its input closes
                p.waitFor();
            }
        }
        System.out.printf("%nframes through a JVM (%s %s) over loopback, counting callbacks; a 1920x1080 frame's time /%n"
                + "the same frame decoded alone in C++ (callbacks: from the first one's start to the last one's end,%n"
                + "and for the batched call also the library's copy of the list into its array, timed alone in C++):%n",
                System.getProperty("java.vm.name"), System.getProperty("java.version"));
        lines.forEach(System.out::println);
        System.out.printf("  with the batched call, callbacks at most %.2f of decoding on every full frame: %s%n", TARGET,
                met ? "met" : "NOT MET");
    }

    /** The one with the faster runImage. */
    private static Run faster(Run a, Run b) {
        return a == null || b.seconds < a.seconds ? b : a;
    }

    /** A path's line; listCopy is the part of the library's time that the batched call adds. */
    private static String line(String name, String path, Run r, double listCopy, double decode) {
        double callbacks = r.callbacks + listCopy;
        double library = r.seconds - callbacks;
        double perCall = r.areas / Math.max(1, r.calls);
        return String.format("  %-18s %-9s runImage %5.2f (%6.2f ms) = library %5.2f + callbacks %5.3f (%6.3f ms, %.0f call%s of %.0f area%s%s)",
                name, path, r.seconds / decode, r.seconds * 1e3, library / decode, callbacks / decode, callbacks * 1e3,
                r.calls, r.calls == 1 ? "" : "s", perCall, perCall == 1 ? "" : "s",
                listCopy > 0 ? String.format(", %.3f ms of it the list's copy", listCopy * 1e3) : "");
    }

    private static String field(String line, String name) {
        for (String part : line.trim().split(" ")) {
            if (part.startsWith(name + "=")) {
                return part.substring(name.length() + 1);
            }
        }
        throw new IllegalArgumentException("no " + name + " in " + line);
    }

    /** One session of warm-up frames and REPETITIONS runs of frames, timed one runImage at a time. */
    private static Run session(int port, Path path, int frames) {
        Counting video = path == Path.BATCHED ? new Batched() : new Counting();
        RMConnection connection = new RMConnection();
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo("127.0.0.1", port))
                || !connection.checkValidUser(new Credentials("bench", "bench"))) {
            throw new IllegalStateException("no session with jvm_frame_server on port " + port);
        }
        // A class with none of the callbacks: the library finds none and calls none.
        video.init(path == Path.NONE ? Object.class : video.getClass(), video.frameBuffer, video.cursorBuffer);
        try {
            video.updateImage();
            // The first frame is a full one (also for the incremental case); then the JIT settles.
            for (int i = 0; i < 20; i++) {
                check(video.runImage(), path);
                video.endFrame();
            }
            Run best = null;
            for (int rep = 0; rep < REPETITIONS; rep++) {
                video.calls = 0;
                video.areas = 0;
                long spent = 0;
                long inCallbacks = 0;
                for (int i = 0; i < frames; i++) {
                    long start = System.nanoTime();
                    boolean decoded = video.runImage();
                    spent += System.nanoTime() - start;
                    check(decoded, path);
                    inCallbacks += video.endFrame();
                }
                best = faster(best, new Run(spent / 1e9 / frames, inCallbacks / 1e9 / frames, (double) video.calls / frames,
                        (double) video.areas / frames));
            }
            return best;
        } finally {
            video.destory();
        }
    }

    private static void check(boolean decoded, Path path) {
        if (!decoded) {
            throw new IllegalStateException("a frame was not decoded (" + path + ")");
        }
    }
}
