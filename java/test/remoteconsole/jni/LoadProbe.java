package remoteconsole.jni;

/** Run in a JVM of its own: loads the library as a host would, says from where, and calls into it. */
public final class LoadProbe {
    private LoadProbe() {}

    public static void main(String[] args) {
        try {
            NativeLibrary.load();
        } catch (UnsatisfiedLinkError e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
        boolean found = new RMConnection().init(ConnectionInfo.class, Credentials.class);
        System.out.println("loaded from " + NativeLibrary.loadedFrom() + ", init " + found);
    }
}
