import { supabase } from "../supabase";
import { createSupportRequests } from "./support";

export const { submitSupportRequest, listMySupportRequests } = createSupportRequests(supabase);
